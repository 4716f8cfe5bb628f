#include "plugin/BounceLevel.h"
#include "plugin/PluginProcessor.h"
#include "plugin/WavWriter.h"

#include "LoopFixtures.h"
#include "../core/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
Analysis::Hit hitAt (double time, Inst lane, Inst suggestion = other, float velocity = 1.0f)
{
    auto hit = Analysis::makeUserHit (1, time, lane, velocity);
    hit.suggestion = suggestion;
    return hit;
}

// First sample of either channel that is not silent, or -1.
int firstSound (const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (b.getSample (c, i) != 0.0f)
                return i;
    return -1;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

std::shared_ptr<const Engine::SampleData> clickSample (float level, int length)
{
    auto data = std::make_shared<Engine::SampleData>();
    data->buffer.setSize (1, length);
    for (int i = 0; i < length; ++i)
        data->buffer.setSample (0, i, level * (1.0f - (float) i / (float) length));
    data->sampleRate = 44100.0;
    return data;
}
} // namespace

TEST (Bounce, LengthFollowsTheLoopAndIsCapped)
{
    TolvoAudioProcessor p;
    struct Case { double duration; double rate; int samples; };
    const Case cases[] {
        { 0.0, 44100.0, 176400 },
        { -3.0, 44100.0, 176400 },
        { std::numeric_limits<double>::quiet_NaN(), 44100.0, 176400 },
        { 2.0, 44100.0, 88200 },
        { 2.00001, 44100.0, 88201 },
        { 1.0, 0.0, 44100 },                                          // no host rate yet
        { 1.0, std::numeric_limits<double>::infinity(), 44100 },
        { 1.0e9, 8000.0, 600 * 8000 },                                // an absurd saved duration
        { std::numeric_limits<double>::infinity(), 8000.0, 600 * 8000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.duration);
        p.analysisResult.duration = c.duration;
        const auto buffer = p.renderResynthAudio (c.rate);
        EXPECT_EQ (buffer.getNumChannels(), 2);
        EXPECT_EQ (buffer.getNumSamples(), c.samples);
        EXPECT_EQ (firstSound (buffer), -1); // no hits: silence
    }
}

// Each hit alone: where its sound starts, or -1 for none.
TEST (Bounce, HitsPlayOnTheirLaneAtTheirSample)
{
    TolvoAudioProcessor p;
    p.analysisResult.duration = 2.0;
    struct Case { const char* what; Analysis::Hit hit; int firstSample; };
    const Case cases[] {
        { "snare at 0.5 s",              hitAt (0.5, snare),                 22050 },
        { "other plays its suggestion",  hitAt (1.0, other, snare),          44100 },
        { "other and other: nothing",    hitAt (1.0, other, other),          -1 },
        { "no lane: nothing",            hitAt (1.0, noInst, snare),         -1 },
        { "after the end: last sample",  hitAt (5.0, kick),                  88199 },
        { "negative time: first sample", hitAt (-1.0, kick),                 0 },
        { "half a sample rounds up",     hitAt (100.5 / 44100.0, kick),      101 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.analysisResult.hits = { c.hit };
        const auto buffer = p.renderResynthAudio (44100.0);
        ASSERT_EQ (buffer.getNumSamples(), 88200);
        const int first = firstSound (buffer);
        if (c.firstSample < 0)
            EXPECT_EQ (first, -1);
        else
            EXPECT_TRUE (first >= c.firstSample && first <= c.firstSample + 2) << first;
    }
}

// The host parameters rule the lane settings, as in live playback. A change reaches the live engine
// only with the next audio block, which never comes while the device is stopped: the bounce must
// follow it all the same.
TEST (Bounce, MuteAndSoloFollowTheHostParametersAndMasterGainDoesNot)
{
    TolvoAudioProcessor p;
    p.analysisResult.duration = 1.0;
    p.analysisResult.hits = { hitAt (0.1, kick), hitAt (0.5, snare) };
    const auto setParam = [&p] (const char* id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    };

    const auto both = p.renderResynthAudio (44100.0);
    ASSERT_EQ (firstSound (both), 4410);

    // Muted lanes drop their triggers; a soloed lane drops everybody else's, the same way.
    setParam ("kick.mute", 1.0f);
    EXPECT_EQ (firstSound (p.renderResynthAudio (44100.0)), 22050);
    setParam ("kick.mute", 0.0f);

    setParam ("snare.mute", 1.0f);
    const auto snareMuted = p.renderResynthAudio (44100.0);
    setParam ("snare.mute", 0.0f);
    setParam ("kick.solo", 1.0f);
    EXPECT_TRUE (identical (p.renderResynthAudio (44100.0), snareMuted));
    setParam ("kick.solo", 0.0f);

    EXPECT_EQ (std::memcmp (snareMuted.getReadPointer (0), both.getReadPointer (0), sizeof (float) * 22050), 0);
    EXPECT_FALSE (identical (snareMuted, both));

    // A lane setting changed in the engine counts once it is pushed to its parameter.
    p.engine.sources[kick].mute = true;
    p.syncApvtsFromEngineSlot (kick);
    EXPECT_EQ (firstSound (p.renderResynthAudio (44100.0)), 22050);
    p.engine.sources[kick].mute = false;
    p.syncApvtsFromEngineSlot (kick);

    setParam ("masterGainDb", -24.0f);
    EXPECT_TRUE (identical (p.renderResynthAudio (44100.0), both));
}

// The bounce starts from a fresh engine: live playback in between (voices, round-robin positions)
// changes nothing, sample for sample.
TEST (Bounce, TwoBouncesAreBitIdenticalEvenAfterLivePlayback)
{
    TolvoAudioProcessor p;
    Engine::VelocityZone zone;
    zone.samples = { clickSample (0.9f, 3000), clickSample (0.3f, 2000) }; // round robin: two different hits
    Engine::publishBank (p.engine.sources[kick], std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { zone }));
    p.engine.sources[kick].mode = Engine::modeHybrid;
    p.syncApvtsFromEngineSlot (kick); // the parameters carry the lane settings into every block

    p.analysisResult.duration = 2.0;
    for (int i = 0; i < 8; ++i)
        p.analysisResult.hits.push_back (hitAt (0.25 * i, i % 2 == 0 ? kick : hatC));

    // Live playback: notes into the live engine through the audio callback. (Its first block also
    // brings the lane settings to their parameters' values, so the first bounce comes after it.)
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 17);
            p.processBlock (block, midi);
        }
    };

    play (1);
    const auto first = p.renderResynthAudio (48000.0);
    play (40);
    ASSERT_GT (p.engine.sources[kick].rr.counters[0].load(), 0u); // the live round robin moved on
    const auto second = p.renderResynthAudio (48000.0);
    EXPECT_TRUE (identical (first, second));
    EXPECT_NE (firstSound (first), -1);
}

TEST (Bounce, WavFileReadsBackAsTheBounce)
{
    TestAudio::ScratchDir dir;
    TolvoAudioProcessor p;
    p.analysisResult.duration = 1.5;
    p.analysisResult.hits = { hitAt (0.0, kick), hitAt (0.5, snare), hitAt (0.75, hatC, other, 0.5f) };

    const auto bounce = p.renderResynthAudio (48000.0);
    const auto target = dir.file ("bounce.wav");
    ASSERT_TRUE (writeWavFile (bounce, 48000.0, target));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    ASSERT_EQ (reader->lengthInSamples, 72000);

    juce::AudioBuffer<float> read (2, 72000);
    reader->read (&read, 0, 72000, 0, true, true);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 72000; ++i)
            worst = std::max (worst, std::abs (read.getSample (c, i) - juce::jlimit (-1.0f, 1.0f, bounce.getSample (c, i))));
    EXPECT_LE (worst, 1.5f / 8388608.0f);
}

// A buffer whose peak passes full scale is lowered as a whole until the peak sits just below it; one
// that fits (full scale exactly included) is left alone, bit for bit. Samples that are not finite
// do not count as the peak.
TEST (Bounce, OnlyABufferPastFullScaleIsLowered)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* what;
        std::vector<float> left, right;
        float peak; // 0: left as it is
    } cases[] {
        { "quiet", { 0.5f, -0.25f }, { 0.1f, 0.0f }, 0.0f },
        { "full scale exactly", { 1.0f, -1.0f }, { 0.3f, -1.0f }, 0.0f },
        { "silence", { 0.0f, 0.0f }, { 0.0f, 0.0f }, 0.0f },
        { "not finite", { nan, 0.5f }, { inf, -inf }, 0.0f },
        { "over on the left", { 2.0f, -0.5f }, { 0.25f, 0.0f }, 2.0f },
        { "over negative on the right", { 0.5f, 0.0f }, { -1.5f, 1.2f }, 1.5f },
        { "just over", { 1.0001f, 0.0f }, { 0.0f, 0.0f }, 1.0001f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> buffer (2, (int) c.left.size());
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, c.left[(size_t) i]);
            buffer.setSample (1, i, c.right[(size_t) i]);
        }
        const juce::AudioBuffer<float> before (buffer);

        const float lowered = BounceLevel::lowerBelowFullScale (buffer);

        if (c.peak == 0.0f)
        {
            EXPECT_EQ (lowered, 0.0f);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), before.getReadPointer (ch), sizeof (float) * c.left.size()), 0);
            continue;
        }

        EXPECT_NEAR (lowered, 20.0f * std::log10 (c.peak / BounceLevel::kCeiling), 1.0e-4f);
        EXPECT_NEAR (buffer.getMagnitude (0, buffer.getNumSamples()), BounceLevel::kCeiling, 1.0e-6f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                EXPECT_NEAR (buffer.getSample (ch, i), before.getSample (ch, i) * BounceLevel::kCeiling / c.peak, 1.0e-6f);
    }

    EXPECT_EQ (BounceLevel::describeLowering (6.1234f), "Bounce lowered by 6.1 dB to stay below full scale");
}

// The Sub Bass Kit on a 120 BPM groove bounces past full scale: the file's bounce is lowered below
// it, none of its samples reaches the writer's limit, and the export notice says by how much. A
// bounce that fits is the plain bounce, bit for bit, and clears the notice.
TEST (Bounce, ABounceForAFileThatWouldClipIsLoweredAndReported)
{
    TestAudio::ScratchDir dir;
    TolvoAudioProcessor p;
    LoopFixtures::applySubBassKitAndGrooveAt120 (p, "Techno Fill");

    const auto raw = p.renderResynthAudio (48000.0);
    const float rawPeak = raw.getMagnitude (0, raw.getNumSamples());
    ASSERT_GT (rawPeak, 1.2f);

    const auto forFile = p.renderBounceForFile (48000.0);
    EXPECT_NEAR (forFile.getMagnitude (0, forFile.getNumSamples()), BounceLevel::kCeiling, 1.0e-6f);
    const auto expectedDb = juce::String (20.0 * std::log10 (rawPeak / BounceLevel::kCeiling), 1);
    EXPECT_EQ (p.statusNotes(), "Bounce lowered by " + expectedDb + " dB to stay below full scale");

    const auto target = dir.file ("loud.wav");
    ASSERT_TRUE (writeWavFile (forFile, 48000.0, target));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> read (2, (int) reader->lengthInSamples);
    reader->read (&read, 0, read.getNumSamples(), 0, true, true);
    EXPECT_LT (read.getMagnitude (0, read.getNumSamples()), 0.99f); // nothing clamped

    LoopFixtures::applySubBassKitAndGrooveAt120 (p, "Trap Fill");
    EXPECT_EQ (p.statusNotes(), ""); // a new loop
    p.exportNotice = "an earlier export's";
    EXPECT_TRUE (identical (p.renderBounceForFile (48000.0), p.renderResynthAudio (48000.0)));
    EXPECT_EQ (p.statusNotes(), "");
}
