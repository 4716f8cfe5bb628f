/*
 * Tests SynthFitter's measurements and its patch fitting. measure reports pitch, pitch confidence,
 * decay and spectral flatness; measurePitchWindow reads pitch from a window of samples. They are
 * checked on sines, a click, noise, silence, too-short input and rendered default drums. fitPatch
 * must then scale every pitch and decay of a patch together to match a rendered hit. Signals are
 * taken at 44100 Hz throughout.
 */
#include "sound/SynthFitter.h"
#include "analysis/Dsp.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using SynthFitter::measure;
using SynthFitter::measurePitchWindow;

namespace
{
// Makes n samples of a sine at hz, taken at 44100 Hz, with amplitude 0.5 unless another is given.
std::vector<float> sine (float hz, int n, float amp = 0.5f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amp * (float) std::sin (6.283185307179586 * hz * i / 44100.0);
    return x;
}
} // namespace

TEST (SynthFitter, SineHasItsPitchAndAFlatSpectrumDoesNot)
{
    // 441 Hz has exactly 100 samples per period at 44100 Hz.
    const auto x = sine (441.0f, 44100);
    const auto m = measure (x.data(), (int) x.size());
    EXPECT_NEAR (m.pitchHz, 441.0f, 441.0f * 0.005f);
    EXPECT_NEAR (m.pitchConf, 0.94f, 0.03f);
    EXPECT_LT (m.flatness, 0.05f);

    for (float hz : { 200.0f, 1000.0f })
    {
        const auto y = sine (hz, 44100);
        EXPECT_NEAR (measure (y.data(), (int) y.size()).pitchHz, hz, hz * 0.01f) << hz;
    }
}

TEST (SynthFitter, ClickNoiseAndSilence)
{
    std::vector<float> click (44100, 0.0f);
    click[0] = 1.0f;
    // A single-sample click reads decay 3 and no pitch.
    const auto c = measure (click.data(), (int) click.size());
    EXPECT_EQ (c.decay, 3.0f);
    EXPECT_EQ (c.pitchHz, 0.0f);

    Dsp::Rng rng (99);
    std::vector<float> noise (44100);
    for (auto& s : noise)
        s = 0.3f * rng.gauss();
    const auto w = measure (noise.data(), (int) noise.size());
    // Gaussian noise must read a flatness between 0.5 and 0.65.
    EXPECT_GT (w.flatness, 0.5f);
    EXPECT_LT (w.flatness, 0.65f);

    const std::vector<float> silence (44100, 0.0f);
    const auto s = measure (silence.data(), (int) silence.size());
    // In integer arithmetic 44100 / 44 is 1002, so silence must read decay 1002 and flatness
    // exactly 1.
    EXPECT_EQ (s.decay, (float) (44100 / 44 + 1 - 1));
    EXPECT_EQ (s.pitchHz, 0.0f);
    EXPECT_EQ (s.pitchConf, 0.0f);
    EXPECT_FLOAT_EQ (s.flatness, 1.0f);
}

TEST (SynthFitter, ShortSignalsFallBackToNeutralValues)
{
    // An empty signal gets neutral values: decay 1, flatness 0.5 and no pitch.
    const auto empty = measure (nullptr, 0);
    EXPECT_EQ (empty.decay, 1.0f);
    EXPECT_EQ (empty.pitchHz, 0.0f);
    EXPECT_EQ (empty.pitchConf, 0.0f);
    EXPECT_EQ (empty.flatness, 0.5f);

    const auto tone = sine (1000.0f, 600);
    // 131 samples are too few for a pitch reading.
    const auto under132 = measure (tone.data(), 131);
    EXPECT_EQ (under132.pitchHz, 0.0f);
    EXPECT_EQ (under132.pitchConf, 0.0f);
    // At 511 samples flatness still falls back to 0.5, while 600 samples give a measured value
    // below it.
    EXPECT_EQ (measure (tone.data(), 511).flatness, 0.5f);
    EXPECT_LT (measure (tone.data(), 600).flatness, 0.5f);
}

TEST (SynthFitter, PitchWindowLimits)
{
    // Starts both outputs at -1 to show that every call writes them.
    float hz = -1.0f, conf = -1.0f;
    const auto x = sine (441.0f, 4000);
    // A window that ends exactly at the buffer's last sample reads hz and conf as 0; starting one
    // sample earlier gives a reading near 441 Hz.
    measurePitchWindow (x.data(), 4000, 4000 - 1500, 1500, hz, conf);
    EXPECT_EQ (hz, 0.0f);
    EXPECT_EQ (conf, 0.0f);
    measurePitchWindow (x.data(), 4000, 4000 - 1501, 1500, hz, conf);
    EXPECT_NEAR (hz, 441.0f, 3.0f);

    // Too high (above lag 29) or too low (below lag 1470) for the search range.
    for (float f : { 3000.0f, 20.0f })
    {
        const auto y = sine (f, 20000);
        measurePitchWindow (y.data(), 20000, 0, 1760, hz, conf);
        // Outside the search range the pitch must either read 0 or lie between 44100 / 1470 and
        // 44100 / 29 Hz, and any nonzero confidence must be at least 0.25.
        EXPECT_TRUE (hz == 0.0f || (hz <= 44100.0f / 29.0f && hz >= 44100.0f / 1470.0f)) << f << " gave " << hz;
        EXPECT_TRUE (conf == 0.0f || conf >= 0.25f);
    }
}

TEST (SynthFitter, MeasuresTheDefaultDrumsAsTheyAreMeant)
{
    // Two-second renders with seed 12345 for the kick, the high tom and the closed hat.
    const auto kick = Synth::render (Synth::classDefault (::kick), 44100.0, 88200, 1.0f, 0.0f, 12345);
    const auto k = measure (kick.data(), (int) kick.size());
    const auto tom = Synth::render (Synth::classDefault (tomH), 44100.0, 88200, 1.0f, 0.0f, 12345);
    const auto t = measure (tom.data(), (int) tom.size());
    const auto hat = Synth::render (Synth::classDefault (hatC), 44100.0, 88200, 1.0f, 0.0f, 12345);
    const auto h = measure (hat.data(), (int) hat.size());
    // Resting pitches 50 and 190 Hz, slightly raised by what is left of the pitch sweep.
    EXPECT_GT (k.pitchHz, 45.0f);
    EXPECT_LT (k.pitchHz, 60.0f);
    EXPECT_GT (t.pitchHz, 185.0f);
    EXPECT_LT (t.pitchHz, 205.0f);
    EXPECT_GT (t.pitchConf, 0.35f);
    EXPECT_EQ (h.pitchHz, 0.0f);
    // The kick must ring more than five times as long as the hat.
    EXPECT_GT (k.decay, 5.0f * h.decay);
}

// Fitting a patch to a hit an octave above it that rings twice as long: every pitch doubles, every
// decay follows the measured ratio, and what is off stays off.
TEST (SynthFitter, FitPatchMovesPitchesAndDecaysTogether)
{
    using namespace Synth::Param;
    Synth::PatchValues patch;
    // Only the tonal part is on, with pitch 220 Hz and decay 150. The hit is rendered from the
    // same patch one octave up, with its decay doubled.
    patch[tonLevel] = 1.0f;
    patch[tonPitch] = 220.0f;
    patch[tonDecay] = 150.0f;
    patch[mtFreq] = 300.0f;
    patch[rsF1] = 500.0f;
    patch[rsF2] = 7000.0f;   // doubling goes past the range
    patch[bsTail] = 0.0f;
    auto hitPatch = patch;
    hitPatch[tonPitch] = 440.0f;
    hitPatch[tonDecay] = 300.0f;
    const auto hit = Synth::render (hitPatch, 44100.0, 35280, 1.0f, 0.0f, 3);

    const auto fitted = SynthFitter::fitPatch (patch, hit.data(), (int) hit.size());
    const float f = fitted[tonPitch] / patch[tonPitch];
    // The measured pitch ratio must be close to 2, and mt.freq and rs.f1 must scale by exactly the
    // same factor.
    EXPECT_NEAR (f, 2.0f, 0.04f);
    EXPECT_FLOAT_EQ (fitted[mtFreq], patch[mtFreq] * f);
    EXPECT_FLOAT_EQ (fitted[rsF1], patch[rsF1] * f);
    // rs.f2 at 7000 doubles past its range and clamps to the 8000 top.
    EXPECT_EQ (fitted[rsF2], 8000.0f);

    const float ratio = fitted[tonDecay] / patch[tonDecay];
    // The measured decay ratio only needs to exceed 1.3, and every other decay follows that same
    // ratio, clamped to its range.
    EXPECT_GT (ratio, 1.3f);
    for (int i : { tonEnvTime, nzDecay, mtDecay, bsBurstDecay })
        EXPECT_NEAR (fitted[i], std::clamp (patch[i] * ratio, Synth::kInfo[(size_t) i].min, Synth::kInfo[(size_t) i].max),
                     1.0e-3f * fitted[i]) << Synth::kInfo[(size_t) i].id;
    // Levels that were 0 stay 0.
    for (int i : { nzLevel, mtLevel, bsLevel, bsTail })
        EXPECT_EQ (fitted[i], 0.0f) << Synth::kInfo[(size_t) i].id;

    // A hit the fitter cannot read (silence) leaves the pitches alone and stays within the ranges.
    const std::vector<float> silence (4096, 0.0f);
    const auto still = SynthFitter::fitPatch (patch, silence.data(), (int) silence.size());
    // From silence, pitch stays at the patch's value and every value stays within range.
    EXPECT_EQ (still[tonPitch], patch[tonPitch]);
    auto clamped = still;
    Synth::clampPatch (clamped);
    EXPECT_EQ (clamped, still);
}
