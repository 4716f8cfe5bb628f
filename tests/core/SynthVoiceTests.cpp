/*
 * Checks the voice through its public state and through render: the same seed gives the same
 * output, and only noise and its kin follow the seed. Also checked are the trigger's draw order,
 * when a voice stops, the onset ramp and 8 s cap, unusable rates, an external fade, clamps on
 * trigger inputs and filter cutoffs, and bounded output. Helpers build patches, trigger voices at
 * a chosen rate, and rebuild the generator as a trigger seeds it, so tests can replay the
 * trigger's draws and compare generator states.
 */
#include "SignalChecks.h"

#include "sound/DrumVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Synth;
using namespace Synth::Param;

namespace
{
PatchValues silentPatch()
{
    PatchValues p; // every section level defaults to 0
    return p;
}

PatchValues tonalOnly (float level = 1.0f)
{
    PatchValues p;
    p[tonLevel] = level;
    return p;
}

PatchValues everySection()
{
    PatchValues p;
    p[tonLevel] = 0.8f;
    p[tonEnvAmt] = 1.0f;
    p[nzLevel] = 0.6f;
    p[nzAttack] = 2.0f;
    p[mtLevel] = 0.7f;
    p[mtDetune] = 30.0f;
    p[mtLp] = 9000.0f;
    p[bsLevel] = 0.8f;
    p[bsCount] = 5.0f;
    p[bsTail] = 60.0f;
    p[bsSwell] = 0.4f;
    p[rsMix] = 0.5f;
    p[outDrive] = 0.4f;
    return p;
}

// The generator as a trigger seeds it, computed here independently of the voice.
Dsp::Rng seededLikeTrigger (uint32_t seed)
{
    // This mixing must stay the same as the voice's, because several tests compare generator
    // states against it.
    uint64_t s = (uint64_t) seed * 0x9E3779B97F4A7C15ull + 0x9E3779B97F4A7C15ull + 0x1234567ull;
    Dsp::Rng rng (s == 0 ? 1 : s);
    rng.next();
    rng.next();
    return rng;
}

// The rate is set before trigger, so the note is set up at that rate.
DrumVoice triggered (const PatchValues& p, float velocity = 1.0f, uint32_t seed = 7, double rate = 44100.0)
{
    DrumVoice v;
    v.sampleRate = rate;
    v.trigger (p, velocity, 0.0f, seed);
    return v;
}

// Returns −1 for an all-zero buffer; the tests use it to find where a voice stopped.
int lastNonZero (const std::vector<float>& x)
{
    for (int i = (int) x.size() - 1; i >= 0; --i)
        if (x[(size_t) i] != 0.0f)
            return i;
    return -1;
}
} // namespace

TEST (SynthVoice, RenderIsDeterministicAndOnlyRandomSectionsFollowTheSeed)
{
    const auto all = everySection();
    // With every section on, the same seed must repeat exactly and seeds 42 and 43 must differ.
    EXPECT_EQ (render (all, 44100.0, 30000, 0.8f, 0.0f, 42), render (all, 44100.0, 30000, 0.8f, 0.0f, 42));
    EXPECT_NE (render (all, 44100.0, 30000, 0.8f, 0.0f, 42), render (all, 44100.0, 30000, 0.8f, 0.0f, 43));

    auto tonal = tonalOnly();
    tonal[tonEnvAmt] = 2.0f;
    tonal[rsMix] = 0.3f; // the resonator draws nothing either
    // Tonal plus resonator draws nothing, so seeds 1 and 999 render alike.
    EXPECT_EQ (render (tonal, 44100.0, 20000, 1.0f, 0.0f, 1), render (tonal, 44100.0, 20000, 1.0f, 0.0f, 999));

    PatchValues noise;
    noise[nzLevel] = 1.0f;
    EXPECT_NE (render (noise, 44100.0, 2000, 1.0f, 0.0f, 1), render (noise, 44100.0, 2000, 1.0f, 0.0f, 2));

    // A longer buffer only appends zeros once the voice has stopped.
    const auto shortRender = render (all, 44100.0, 100000, 1.0f, 0.0f, 5);
    auto longRender = render (all, 44100.0, 150000, 1.0f, 0.0f, 5);
    // The voice must end before 100000 samples, or the shorter buffer would cut it off.
    ASSERT_LT (lastNonZero (longRender), 100000);
    longRender.resize (100000);
    EXPECT_EQ (shortRender, longRender);
}

TEST (SynthVoice, TriggerDrawsMetalThenBurstInOrder)
{
    auto p = everySection();
    p[mtOscs] = 4.0f;
    p[bsCount] = 3.0f;
    p[bsJitter] = 0.5f;
    const uint32_t seed = 1234;
    const auto v = triggered (p, 1.0f, seed);

    auto rng = seededLikeTrigger (seed);
    // The expectations assume mtFreq 205 Hz, spread 1 and bsSpacing 8 ms when unset, since
    // everySection leaves them alone.
    ASSERT_EQ (v.mtCount, 4);
    for (int j = 0; j < 4; ++j)
    {
        const float u = rng.uniform();
        const double detune = std::exp2 ((double) ((2.0f * u - 1.0f) * 30.0f) / 1200.0);
        const float ratios[] = { 1.0f, 2.0f - 0.5171f, 3.0f - 1.1996f, 4.0f - 1.4538f };
        EXPECT_DOUBLE_EQ (v.mtInc[j], std::min (0.45, detune * ((double) ratios[j] * 205.0) / 44100.0)) << j;
        EXPECT_EQ (v.mtPhase[j], (double) rng.uniform()) << j;
    }
    ASSERT_EQ (v.bsCount, 3);
    // Swell 0.4 over three bursts gives 0.68, 1 and 1.32.
    const float shapes[] = { 1.0f + 1.6f * 0.4f * -0.5f, 1.0f, 1.0f + 1.6f * 0.4f * 0.5f };
    EXPECT_EQ (v.bsTime[0], 0);
    EXPECT_FLOAT_EQ (v.bsAmp[0], (1.0f - 0.45f * 0.5f * rng.uniform()) * shapes[0]);
    const float spacing = 8.0f * 0.001f * 44100.0f;
    for (int i = 1; i < 3; ++i)
    {
        const float u = rng.uniform();
        // 17 samples is 0.4 ms at 44100 Hz, truncated; jitter 0.5 moves each time up to a quarter
        // spacing either way.
        const int expectedTime = std::max (v.bsTime[i - 1] + 17, (int) std::lround ((float) i * spacing + (u - 0.5f) * (0.5f * spacing)));
        EXPECT_EQ (v.bsTime[i], expectedTime) << i;
        EXPECT_FLOAT_EQ (v.bsAmp[i], (1.0f - 0.45f * 0.5f * rng.uniform()) * shapes[i]) << i;
    }
    EXPECT_EQ (v.rng.state, rng.state) << "the trigger drew more or fewer values than expected";

    // Each sample then draws once for NOISE and once for BURST.
    auto running = v;
    // With noise and burst on, one sample advances the generator by exactly two draws.
    running.process();
    rng.next();
    rng.next();
    EXPECT_EQ (running.rng.state, rng.state);
}

TEST (SynthVoice, SilentPatchStopsAfterOneZeroSample)
{
    auto p = silentPatch();
    p[rsMix] = 1.0f; // a resonator alone does not prolong the voice
    p[nzLevel] = 0.0012f; // scaled by 0.3 T + 0.7 = 0.7 at velocity 0 and velTimbre 1
    p[outVelTimbre] = 1.0f;
    auto v = triggered (p, 0.0f);
    // 0.0012 × 0.7 = 0.00084 is under the 0.001 gate, so no section is on.
    EXPECT_FALSE (v.nzOn);
    EXPECT_TRUE (v.active);
    // The first call returns silence and clears active. Later calls return 0 without counting, so
    // sampleIndex stays 1.
    EXPECT_EQ (v.process(), 0.0f);
    EXPECT_FALSE (v.active);
    EXPECT_EQ (v.process(), 0.0f);
    EXPECT_EQ (v.sampleIndex, 1);
}

TEST (SynthVoice, OnsetRampAndEightSecondCap)
{
    // Constant-pitch triangle with a slow decay: every sample is computable by hand.
    auto p = tonalOnly (0.5f);
    p[tonWave] = 1.0f;
    p[tonPitch] = 441.0f;
    p[tonDecay] = 3000.0f;
    auto v = triggered (p);
    // At 3000 ms and 44100 Hz, the envelope loses about 1/132300 of its level per sample.
    const float coef = std::exp (-1.0f / (3000.0f * 0.001f * 44100.0f));
    double phase = 0.0;
    float env = 1.0f;
    for (int i = 0; i < 40; ++i)
    {
        phase += 441.0 / 44100.0;
        phase -= std::floor (phase);
        const double ph = phase;
        const double tri = ph < 0.25 ? 4 * ph : (ph < 0.75 ? 2 - 4 * ph : 4 * ph - 4);
        const double ramp = std::min (1.0, i / 17.64);
        const float y = v.process();
        // The 2e-6 tolerance covers this model running in double while the voice runs in float.
        EXPECT_NEAR (y, ramp * tri * env * 0.5, 2e-6) << i;
        env *= coef;
        if (i == 0)
            EXPECT_EQ (y, 0.0f);
    }

    // The envelope is still far above the stop level after 8 s, so the cap ends it.
    const auto out = render (p, 44100.0, 400000, 1.0f, 0.0f, 1);
    // 8 s at 44100 Hz is 352800 samples, and the last of them is still nonzero.
    EXPECT_EQ (lastNonZero (out) + 1, 352800);
    auto atRate = triggered (p, 1.0f, 1, 8000.0);
    int produced = 0;
    while (atRate.active)
    {
        atRate.process();
        ++produced;
    }
    // At 8000 Hz the cap is 64000 calls while active.
    EXPECT_EQ (produced, 64000);
}

TEST (SynthVoice, UnusableSampleRateStaysSilent)
{
    for (double rate : { 0.0, -44100.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        const auto out = render (everySection(), rate, 64, 1.0f, 0.0f, 1);
        // Zero, negative, NaN and infinite rates must each give a full buffer of zeros.
        EXPECT_EQ (out, std::vector<float> (64, 0.0f)) << rate;
    }
    // A negative sample count gives an empty buffer.
    EXPECT_TRUE (render (everySection(), 44100.0, -5, 1.0f, 0.0f, 1).empty());
}

TEST (SynthVoice, FadeFromOutside)
{
    PatchValues noise;
    noise[nzLevel] = 1.0f;
    auto plain = triggered (noise);
    auto faded = triggered (noise);
    // With a fade step of 0.5 from level 1, the first sample is halved; the second reaches 0,
    // returns silence and ends the voice.
    faded.fading = true;
    faded.fadeStep = 0.5f;
    const float y0 = plain.process();
    EXPECT_NE (y0, 0.0f);
    EXPECT_EQ (faded.process(), y0 * 0.5f);
    EXPECT_TRUE (faded.active);
    EXPECT_EQ (faded.process(), 0.0f);
    EXPECT_FALSE (faded.active);
    EXPECT_EQ (faded.fadeLevel, 0.0f);
}

TEST (SynthVoice, TriggerLimitsAndEdgeValues)
{
    // Velocity: amp and timbre, out-of-range velocities clamp.
    EXPECT_NEAR (triggered (tonalOnly(), 0.0f).amp, 0.0360, 1e-4);
    EXPECT_EQ (triggered (tonalOnly(), 3.0f).amp, 1.0f);
    EXPECT_EQ (triggered (tonalOnly(), -1.0f).amp, triggered (tonalOnly(), 0.0f).amp);

    // Counts below 2 are raised, counts above 6 capped, and fractions rounded.
    const struct { float oscs; int partials; } oscCases[] = { { 1.0f, 2 }, { 7.0f, 6 }, { 3.4f, 3 } };
    for (const auto& c : oscCases)
    {
        PatchValues p;
        p[mtLevel] = 1.0f;
        p[mtOscs] = c.oscs;
        EXPECT_EQ (triggered (p).mtCount, c.partials) << c.oscs;
    }

    // Counts of 0 and 1 both give one burst, and 30 is capped at 24.
    const struct { float count; int bursts; } burstCases[] = { { 0.0f, 1 }, { 1.0f, 1 }, { 30.0f, 24 }, { 2.0f, 2 } };
    for (const auto& c : burstCases)
    {
        PatchValues p;
        p[bsLevel] = 1.0f;
        p[bsCount] = c.count;
        p[bsSwell] = 1.0f;
        p[bsTail] = 300.0f;
        const auto v = triggered (p);
        EXPECT_EQ (v.bsCount, c.bursts) << c.count;
        if (c.bursts == 1)
        {
            // One burst has shape 1, so its amplitude is the jitter term alone, from the first
            // draw after seeding; 0.3 is the jitter assumed when unset.
            EXPECT_FLOAT_EQ (v.bsAmp[0], 1.0f - 0.45f * 0.3f * seededLikeTrigger (7).uniform());
            // The lone burst is also the last, so it decays with the 300 ms tail.
            EXPECT_EQ (v.bsDecay[0], std::exp (-1.0f / (300.0f * 0.001f * 44100.0f)));
        }
    }

    // No jitter: bursts sit on the spacing grid, amplitudes equal the shape, draws still made.
    PatchValues grid;
    grid[bsLevel] = 1.0f;
    grid[bsJitter] = 0.0f;
    grid[bsCount] = 6.0f;
    grid[bsSpacing] = 1.2f; // 52.92 samples
    const auto g = triggered (grid);
    const float gridSpacing = 1.2f * 0.001f * 44100.0f;
    for (int i = 0; i < 6; ++i)
    {
        // The expected times are 0, 53, 106, 159, 212 and 265.
        EXPECT_EQ (g.bsTime[i], std::lround ((float) i * gridSpacing)) << i;
        EXPECT_EQ (g.bsAmp[i], 1.0f) << i;
    }
    auto rng = seededLikeTrigger (7);
    // One amplitude draw for the first burst plus a time and an amplitude for each of the other
    // five makes 11 draws, even with jitter 0.
    for (int i = 0; i < 11; ++i)
        rng.next();
    EXPECT_EQ (g.rng.state, rng.state);

    // Bursts closer than 0.4 ms are pushed apart.
    grid[bsSpacing] = 1.0f;
    grid[bsCount] = 24.0f;
    grid[bsJitter] = 1.0f;
    // At 96000 Hz, 0.4 ms is 38 samples, and full jitter on a 1 ms spacing would pull bursts
    // closer than that.
    const auto packed = triggered (grid, 1.0f, 7, 96000.0);
    for (int i = 1; i < 24; ++i)
        EXPECT_GE (packed.bsTime[i] - packed.bsTime[i - 1], 38) << i;

    PatchValues lp;
    lp[mtLevel] = 1.0f;
    lp[mtLp] = 19000.0f;
    // The low-pass is on only strictly below 19000 Hz.
    EXPECT_FALSE (triggered (lp).mtLowpassOn);
    lp[mtLp] = 18999.0f;
    EXPECT_TRUE (triggered (lp).mtLowpassOn);

    PatchValues drive = tonalOnly();
    drive[outDrive] = 0.001f;
    // Drive must exceed 0.001; at 1 the gain is 1 + 5 × 1 = 6.
    EXPECT_FALSE (triggered (drive).driveOn);
    drive[outDrive] = 1.0f;
    EXPECT_TRUE (triggered (drive).driveOn);
    EXPECT_EQ (triggered (drive).driveGain, 6.0f);
}

TEST (SynthVoice, FiltersHoldTheirCutoffsInRange)
{
    Svf high, highest, low, lowest;
    // 25000 and 30000 Hz both clamp to 19845 Hz, and −5 Hz clamps to 10 Hz.
    high.setup (25000.0f, 1.0f, 44100.0);
    highest.setup (30000.0f, 1.0f, 44100.0);
    low.setup (10.0f, 1.0f, 44100.0);
    lowest.setup (-5.0f, 1.0f, 44100.0);
    EXPECT_EQ (highest.a1, high.a1);
    EXPECT_EQ (lowest.a1, low.a1);
    EXPECT_EQ (lowest.a3, low.a3);

    Biquad a, b;
    // 40000 Hz is capped at 0.49 × 48000 = 23520 Hz.
    a.setupHighpass (0.49 * 48000.0, 2.0, 48000.0);
    b.setupHighpass (40000.0, 2.0, 48000.0);
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.a2, b.a2);

    // The band output is unity at the centre frequency.
    Svf bp;
    // Damping is 0.2, and only the second half-second is measured, once the filter has settled.
    bp.setup (1000.0f, 1.0f / 5.0f, 44100.0);
    float peak = 0.0f;
    for (int i = 0; i < 44100; ++i)
    {
        const float y = bp.tick (std::sin (6.2831853f * 1000.0f * (float) i / 44100.0f)).band;
        if (i > 22050)
            peak = std::max (peak, std::abs (y));
    }
    EXPECT_NEAR (peak, 1.0f, 0.01f);
}

TEST (SynthVoice, BurstVoiceWaitsForItsLastBurstAndOutputStaysBounded)
{
    PatchValues p;
    p[bsLevel] = 1.0f;
    p[bsCount] = 2.0f;
    p[bsSpacing] = 40.0f; // 1764 samples apart
    p[bsJitter] = 0.0f;
    p[bsBurstDecay] = 1.0f; // decays long before the second burst
    const auto out = render (p, 44100.0, 10000, 1.0f, 0.0f, 3);
    // A pending burst keeps the voice alive through the silent gap.
    EXPECT_GT (lastNonZero (out), 1764);

    auto loud = everySection();
    loud[outGain] = 12.0f;
    loud[outDrive] = 0.0f;
    loud[nzQ] = 12.0f;
    loud[rsQ1] = 80.0f;
    loud[rsQ2] = 80.0f;
    loud[tonLevel] = 1.0f;
    loud[nzLevel] = 1.0f;
    loud[mtLevel] = 1.0f;
    loud[rsMix] = 1.0f;
    const auto v = triggered (loud, 0.7f);
    // The ceiling follows from the ±4 clamp, tested with drive off and high Q and gain pushing
    // against it.
    const float bound = 4.0f * v.amp * v.outGain;
    const auto y = render (loud, 44100.0, 44100, 0.7f, 0.0f, 9);
    EXPECT_LE (peakOf (y), bound);
    for (float s : y)
        ASSERT_TRUE (std::isfinite (s));
}
