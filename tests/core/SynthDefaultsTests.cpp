/*
 * Tests the per-lane default synth patches and the random variants drawn from them. Each default
 * must already satisfy clampPatch and render at its lane's target peak. The default table must be
 * built once and shared across threads. Calibration of out.gain and randomVariant are checked too:
 * the same seed must give the same patch, an exact number of generator draws and a fixed draw
 * order. The last test writes each lane's default as a 24-bit WAV under the test output directory
 * and reads it back.
 */
#include "SignalChecks.h"

#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace Synth;
using namespace Synth::Param;

namespace
{
// Counts the generator steps between two states (bounded).
int stepsBetween (Dsp::Rng from, const Dsp::Rng& to)
{
    // Steps a copy of `from` forward one next() at a time, for at most 500 steps. It returns the
    // count at which its state matches `to`, or -1 if none does.
    for (int steps = 0; steps < 500; ++steps, from.next())
        if (from.state == to.state)
            return steps;
    return -1;
}

// Draws randomVariant must make for a lane, counted from its default patch.
int expectedDraws (Inst lane)
{
    const auto& d = classDefault (lane);
    int gausses = 3 + 8; // shared factors and additive jitters
    // Adds one more gauss draw for each listed parameter that is above zero in the lane's default.
    for (int i : { tonPitch, mtFreq, rsF1, rsF2, nzColour, bsColour, mtHp, tonDecay, nzDecay, mtDecay, bsBurstDecay,
                   tonEnvTime, bsSpacing, bsTail, nzQ, rsQ1, rsQ2, tonLevel, nzLevel, mtLevel, bsLevel, rsMix, tonEnvAmt })
        gausses += d[i] > 0.0f ? 1 : 0;
    gausses += d[bsLevel] > 0.0f ? 1 : 0; // burst count
    // Each gauss is counted as two generator steps, plus one extra step when mt.detune is on. For
    // example, a default with 10 listed values on, bs.level off and no detune gives 2 * (11 + 10)
    // = 42.
    return 2 * gausses + (d[mtDetune] > 0.0f ? 1 : 0);
}

bool writeWav24 (const juce::File& file, const std::vector<float>& samples, double rate)
{
    // Deletes the old file so the new stream does not write after its contents.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // Asks for a mono, 24-bit writer at the given rate.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // Once createWriterFor has succeeded the writer owns the stream, so the unique_ptr lets go to
    // avoid deleting it twice.
    stream.release();
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}
} // namespace

TEST (SynthDefaults, EveryLaneRendersAtItsTargetPeakAndIsAlreadyClamped)
{
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        const auto& p = classDefault ((Inst) lane);
        auto clamped = p;
        // A default must already be a fixed point of clampPatch.
        clampPatch (clamped);
        EXPECT_EQ (clamped, p) << kTable[(size_t) lane].key;
        ASSERT_GT (p[outGain], -24.0f) << kTable[(size_t) lane].key;
        ASSERT_LT (p[outGain], 12.0f) << kTable[(size_t) lane].key;
        // Renders one second, and the peak must fall within 0.01 % of the lane's target.
        const float peak = peakOf (render (p, 44100.0, 44100, 1.0f, 0.0f, 1));
        EXPECT_NEAR (peak, classTargetPeak ((Inst) lane), 1e-4f * classTargetPeak ((Inst) lane)) << kTable[(size_t) lane].key;
    }
    EXPECT_EQ (classTargetPeak (other), 0.5f);
    EXPECT_NE (classDefault (other)[outGain], 0.0f);
}

TEST (SynthDefaults, TableIsBuiltOnceAndLanesOutOfRangeReadOther)
{
    const PatchValues* seen[4] {};
    // Both threads fetch the same two lanes, and equal addresses show they share one table.
    std::thread a ([&] { seen[0] = &classDefault (kick); seen[1] = &classDefault (hatO); });
    std::thread b ([&] { seen[2] = &classDefault (kick); seen[3] = &classDefault (hatO); });
    a.join();
    b.join();
    EXPECT_EQ (seen[0], seen[2]);
    EXPECT_EQ (seen[1], seen[3]);
    // noInst and any negative lane fall back to the entry for other.
    EXPECT_EQ (&classDefault (noInst), &classDefault (other));
    EXPECT_EQ (&classDefault ((Inst) -4), &classDefault (other));
    EXPECT_EQ (classTargetPeak (noInst), classTargetPeak (other));

    // A fresh build gives the same values: the calibration is deterministic.
    const auto again = buildClassDefaults();
    for (int lane = 0; lane < kNumInst; ++lane)
        EXPECT_EQ (again[(size_t) lane], classDefault ((Inst) lane)) << lane;

    // Hand-set values survive; only out.gain is calibrated.
    EXPECT_EQ (classDefault (kick)[tonPitch], 50.0f);
    EXPECT_EQ (classDefault (tamb)[mtOscs], 4.0f);
    EXPECT_EQ (classDefault (other)[nzColour], 4000.0f);
}

TEST (SynthDefaults, CalibrationLeavesSilentPatchesAndClampsGain)
{
    PatchValues silent;
    silent[outGain] = 3.0f;
    // A patch that makes no sound keeps its out.gain of 3.
    calibrateOutputGain (silent, 0.5f);
    EXPECT_EQ (silent[outGain], 3.0f);

    PatchValues quiet;
    quiet[tonLevel] = 0.002f;
    quiet[tonDecay] = 3000.0f;
    // A patch too quiet to reach 0.9 within range gets out.gain clamped to its 12 dB top.
    calibrateOutputGain (quiet, 0.9f);
    EXPECT_EQ (quiet[outGain], 12.0f);
}

TEST (SynthDefaults, RandomVariantIsReproducibleInRangeAndDrawsExactly)
{
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        const auto inst = (Inst) lane;
        for (uint64_t seed : { 1ull, 77ull, 0xDEADBEEFull })
        {
            Dsp::Rng r1 (seed), r2 (seed);
            const auto v1 = randomVariant (inst, r1);
            const auto v2 = randomVariant (inst, r2);
            // The same seed must give the same patch and leave both generators in the same state.
            EXPECT_EQ (v1, v2);
            EXPECT_EQ (r1.state, r2.state);
            EXPECT_EQ (stepsBetween (Dsp::Rng (seed), r1), expectedDraws (inst)) << kTable[(size_t) lane].key;

            auto clamped = v1;
            clampPatch (clamped);
            EXPECT_EQ (clamped, v1);
            const auto& d = classDefault (inst);
            // These parameters are never varied.
            for (int i : { nzAttack, mtOscs, mtLp, outGain, outVelTimbre })
                EXPECT_EQ (v1[i], d[i]) << kInfo[(size_t) i].id;
            // Parts that are off in the default stay off in every variant.
            for (int i : { tonLevel, mtDetune, tonEnvAmt, rsMix })
                if (d[i] == 0.0f)
                    EXPECT_EQ (v1[i], 0.0f) << kInfo[(size_t) i].id;
            // The burst count is only drawn when the burst part is on.
            if (d[bsLevel] == 0.0f)
                EXPECT_EQ (v1[bsCount], d[bsCount]);
            EXPECT_GE (v1[outDrive], 0.0f);
        }
    }
}

TEST (SynthDefaults, RandomVariantFollowsTheDrawOrder)
{
    // hatC: no TONAL part, so ton.pitch is the first value with a frequency draw.
    const auto& d = classDefault (hatC);
    // check replays the same seed by hand, draw for draw, so exact equality holds only if
    // randomVariant draws in this order.
    Dsp::Rng rng (4242), check (4242);
    const auto v = randomVariant (hatC, rng);

    // The shared pitch factor has spread 0.15 and the brightness factor 0.2; the decay factor is
    // drawn but not checked here.
    const float pitch = std::exp (check.gauss() * 0.15f);
    const float bright = std::exp (check.gauss() * 0.2f);
    check.gauss(); // decay factor
    // Each frequency then gets its own jitter, multiplied by the shared factor; the result is
    // clamped to the parameter's range.
    const float tonPitchFactor = std::exp (check.gauss() * 0.03f) * pitch;
    const float mtFreqFactor = std::exp (check.gauss() * 0.03f) * pitch;
    check.gauss(); // rs.f1
    check.gauss(); // rs.f2
    const float colourFactor = std::exp (check.gauss() * 0.05f) * bright;
    EXPECT_EQ (v[tonPitch], std::clamp (d[tonPitch] * tonPitchFactor, 20.0f, 8000.0f));
    EXPECT_EQ (v[mtFreq], std::clamp (d[mtFreq] * mtFreqFactor, 60.0f, 1500.0f));
    EXPECT_EQ (v[nzColour], std::clamp (d[nzColour] * colourFactor, 100.0f, 16000.0f));
}

TEST (SynthDefaults, WriteEveryLaneForListening)
{
    const juce::File dir (TOLVO_TEST_OUTPUT_DIR "/synth-defaults");
    ASSERT_TRUE (dir.createDirectory());
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& row : kTable)
    {
        // Renders each lane's default for one second at 44100 Hz.
        const auto samples = render (classDefault (row.id), 44100.0, 44100, 1.0f, 0.0f, 1);
        const auto file = dir.getChildFile (juce::String (row.key) + ".wav");
        ASSERT_TRUE (writeWav24 (file, samples, 44100.0)) << file.getFullPathName();

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        // The read-back must be 24-bit and 44100 samples long, with a peak within 1e-3 of the
        // target after quantisation.
        EXPECT_EQ (reader->lengthInSamples, 44100);
        juce::AudioBuffer<float> back (1, 44100);
        reader->read (&back, 0, 44100, 0, true, false);
        EXPECT_NEAR (back.getMagnitude (0, 0, 44100), classTargetPeak (row.id), 1e-3f) << row.key;
    }
}
