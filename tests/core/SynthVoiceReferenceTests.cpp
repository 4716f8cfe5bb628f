// The optimised voice against a plain, line-by-line model of the same algorithm: every
// output sample must match bit for bit, so speed work can never change the sound.
#include "sound/DrumVoice.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

using namespace Synth;
using namespace Synth::Param;

namespace
{
// A state-variable filter with trapezoidal integration. set clamps the cutoff to 10 Hz…0.45·sr, so
// at 44100 Hz a request for 30000 Hz becomes 19845 Hz. It then takes g = tan(pi·fc/sr) and k =
// damping and clears both states, so each set restarts the filter from silence.
struct RefSvf
{
    float s1 = 0, s2 = 0, g1 = 0, g2 = 0, g3 = 0, k = 1;
    void set (float fc, float damping, double sr)
    {
        float x = fc;
        if (fc < 10.0f)
            x = 10.0f;
        else if (fc > (float) (0.45 * sr))
            x = (float) (0.45 * sr);
        const float g = tanf (3.14159274f * x / (float) sr);
        k = damping;
        g1 = 1.0f / (1.0f + g * (g + k));
        g2 = g * g1;
        g3 = g * g2;
        s1 = s2 = 0;
    }
    // Both integrators are updated from the input minus s2. Low, band (scaled by k) and high = x −
    // band − low always add back up to the input.
    void tick (float x, float& low, float& band, float& high)
    {
        const float t = x - s2;
        const float y1 = g1 * s1 + g2 * t;
        const float y2 = s2 + g2 * s1 + g3 * t;
        s1 = 2.0f * y1 - s1;
        s2 = 2.0f * y2 - s2;
        low = y2;
        band = k * y1;
        high = x - k * y1 - y2;
    }
};

// A second-order high- or low-pass whose coefficients are computed in double, divided by a0 and
// stored as float. The cutoff is capped at 0.49·sr first. d divides sin(w) directly, so a larger d
// gives a smaller alpha and a sharper peak at the cutoff.
struct RefBiquad
{
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    void set (bool highpass, double f, double d, double sr)
    {
        const double w = std::min (0.49 * sr, f) * 6.283185307179586 / sr;
        const double c = std::cos (w), alpha = std::sin (w) / d, a0 = 1.0 + alpha;
        const double nb0 = highpass ? (1 + c) / 2 : (1 - c) / 2;
        const double nb1 = highpass ? -(1 + c) : 1 - c;
        b0 = (float) (nb0 / a0);
        b1 = (float) (nb1 / a0);
        b2 = (float) (nb0 / a0);
        a1 = (float) (-2 * c / a0);
        a2 = (float) ((1 - alpha) / a0);
        z1 = z2 = 0;
    }
    // Transposed direct form II: the output uses only the stored z1, then z1 and z2 are rebuilt
    // from this input and output.
    float tick (float x)
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The per-sample multiplier that decays to 1/e after ms milliseconds. The length in samples is
// held at one or more, so 0 ms gives exp(−1) instead of dividing by zero. For example, 3000 ms at
// 44100 Hz is 132300 samples, giving exp(−1/132300).
float coef (float ms, float srf) { return expf (-1.0f / std::max (1.0f, ms * 0.001f * srf)); }

// A polynomial correction, nonzero only within one increment dt of the wrap. Just after the wrap
// it runs from −1 at t = 0 up to 0 at t = dt; just before the wrap it runs from 0 at t = 1 − dt up
// to 1 at t = 1. Added to a naive square wave, it rounds off the jump.
double blep (double t, double dt)
{
    if (t < dt)
    {
        const double x = t / dt;
        return 2 * x - x * x - 1;
    }
    if (t > 1 - dt)
    {
        const double x = (t - 1) / dt;
        return x * x + 2 * x + 1;
    }
    return 0;
}

// A straight, unoptimised restatement of the voice. Each section is set up in the same order as
// the voice's trigger, so the generator is drawn in the same order. One loop then writes samples
// until every section is quiet or 8 s have passed, and samples it never reaches stay zero.
std::vector<float> referenceRender (const PatchValues& p, double sr, int numSamples, float velocity, float tune, uint32_t seed)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);
    const float srf = (float) sr;
    // The seed is mixed as the voice mixes it; a zero state becomes 1, and two values are
    // discarded before any section draws.
    uint64_t state = (uint64_t) seed * 0x9E3779B97F4A7C15ull + 0x9E3779B97F4A7C15ull + 0x1234567ull;
    Dsp::Rng rng (state == 0 ? 1 : state);
    rng.next();
    rng.next();

    const float ratio = exp2f (tune / 12.0f);
    const float v = std::min (1.0f, std::max (0.0f, velocity));
    // At full velocity T is 1; at velocity 0 it falls to 1 − outVelTimbre, shrinking the sweep,
    // filter cutoffs and noise level below.
    const float T = 1.0f - (1.0f - v) * p[outVelTimbre];
    // Velocity is raised to 0.02 first, so amp never reaches zero: 0.02^0.85 ≈ 0.036.
    const float amp = powf (std::max (0.02f, v), 0.85f);
    const int maxSamples = (int) (8.0 * sr);

    const bool tonOn = p[tonLevel] > 0.001f;
    const float baseHz = p[tonPitch] * ratio;
    // With T = 1 and tonEnvAmt 1 this is (2^1 − 1)·base, so the tone starts an octave up and
    // glides down as sweep decays.
    const float sweepHz = (exp2f ((0.4f * T + 0.6f) * p[tonEnvAmt]) - 1.0f) * baseHz;
    float sweep = 1, tonEnv = 1;
    double phase = 0;

    const float noiseLevel = p[Param::nzLevel] * (0.3f * T + 0.7f);
    const bool nzOn = noiseLevel > 0.001f;
    RefSvf nz;
    // Damping is 1/Q with Q floored at 0.05, so it never exceeds 20; the cutoff follows the square
    // root of the tuning ratio.
    nz.set ((0.35f * T + 0.65f) * (p[nzColour] * sqrtf (ratio)), 1.0f / std::max (0.05f, p[nzQ]), sr);
    const float attackLen = p[nzAttack] * 0.001f * srf;
    float attackPos = 0, nzEnv = 1;

    const bool mtOn = p[mtLevel] > 0.001f;
    int partials = 0;
    double mtPh[6] {}, mtDt[6] {};
    RefBiquad hp1, hp2, lp;
    const bool lpOn = p[mtLp] < 19000.0f;
    float mtEnv = 1;
    if (mtOn)
    {
        // Rounded and held to 2…6, so 3.4 gives 3 and 7 gives 6.
        partials = std::min (6, std::max (2, (int) lroundf (p[mtOscs])));
        const double f0 = (double) ratio * (double) p[mtFreq];
        const float s = p[mtSpread];
        const float r[6] = { 1, 2 - 0.5171f * s, 3 - 1.1996f * s, 4 - 1.4538f * s, 5 - 2.3695f * s, 6 - 2.1029f * s };
        for (int j = 0; j < partials; ++j)
        {
            // Each partial takes two draws, detune first and start phase second; the voice must
            // draw in this order for the outputs to match.
            const float u = rng.uniform();
            const double d = exp2 ((double) ((2 * u - 1) * p[mtDetune]) / 1200.0);
            // Detune spans ±mtDetune cents, and the phase increment is capped at 0.45 cycles per
            // sample.
            mtDt[j] = std::min (0.45, d * (r[j] * f0) / sr);
            mtPh[j] = rng.uniform();
        }
        hp1.set (true, p[mtHp], 1.0824, sr);
        hp2.set (true, p[mtHp], 2.6132, sr);
        if (lpOn)
            lp.set (false, p[mtLp], 1.4142, sr);
    }
    // For four partials this is 0.55/2 = 0.275. partials is 0 when metal is off, hence the max.
    const float norm = 0.55f / sqrtf ((float) std::max (partials, 1));

    const bool bsOn = p[bsLevel] > 0.001f;
    int bursts = 0, nextBurst = 0;
    int times[24] {};
    float amps[24] {}, decays[24] {};
    float bsEnv = 0, bsSmooth = 0, bsCoef = 0;
    RefSvf bs;
    if (bsOn)
    {
        const long c = lroundf (p[bsCount]);
        // Counts below 2 give one burst, and counts above 24 are capped to the arrays' size.
        bursts = c >= 2 ? (int) std::min (c, 24L) : 1;
        const float spacing = p[bsSpacing] * 0.001f * srf, jitter = p[bsJitter];
        // At 44100 Hz this is 17 samples; at 96000 Hz it is 38.
        const int minGap = (int) (0.0004f * srf);
        // The level shape runs linearly from 1 − 0.8·swell to 1 + 0.8·swell, clamped to 0.15…1.6.
        // With 3 bursts and swell 0.4 it gives 0.68, 1 and 1.32.
        auto g = [&] (int i)
        {
            return bursts == 1 ? 1.0f
                               : std::min (1.6f, std::max (0.15f, 1 + 1.6f * p[bsSwell] * ((float) i / (float) (bursts - 1) - 0.5f)));
        };
        for (int i = 0; i < bursts; ++i)
            decays[i] = coef (i == bursts - 1 ? std::max (p[bsTail], p[bsBurstDecay]) : p[bsBurstDecay], srf);
        // The first burst stays at sample 0 and draws only its amplitude; each later burst draws
        // its time, then its amplitude.
        amps[0] = (1 - 0.45f * jitter * rng.uniform()) * g (0);
        for (int i = 1; i < bursts; ++i)
        {
            const float u = rng.uniform();
            // Each time is its grid position plus up to half the jittered spacing either way. It
            // is then pushed to at least minGap after the previous burst, so times only increase.
            times[i] = std::max (times[i - 1] + minGap, (int) lroundf ((float) i * spacing + (u - 0.5f) * (jitter * spacing)));
            amps[i] = (1 - 0.45f * jitter * rng.uniform()) * g (i);
        }
        bs.set ((0.3f * T + 0.7f) * (sqrtf (ratio) * p[bsColour]), 0.7692308f, sr);
        bsCoef = decays[0];
    }

    const bool rsOn = p[rsMix] > 0.001f;
    RefSvf rs1, rs2;
    // The resonators are set up even when rsOn is false, and they use no random draws.
    rs1.set (p[rsF1] * ratio, 1.0f / std::max (0.05f, p[rsQ1]), sr);
    rs2.set (p[rsF2] * ratio, 1.0f / std::max (0.05f, p[rsQ2]), sr);
    float rsPeak = 0;

    const float driveGain = 1 + 5 * p[outDrive];
    const bool driveOn = p[outDrive] > 0.001f;
    const float gain = (float) std::pow (10.0, (double) p[Param::outGain] / 20.0);

    // The tonal section assigns alive each sample; every later section can only add to it.
    for (int n = 0; n < numSamples && n < maxSamples; ++n)
    {
        float sum = 0;
        bool alive = false;
        if (tonOn)
        {
            // The frequency is read before sweep decays, so the first sample plays the full sweep.
            const float f = baseHz + sweepHz * sweep;
            sweep *= coef (p[tonEnvTime], srf);
            phase += f / sr;
            phase -= std::floor (phase);
            const float ph = (float) phase;
            const float sine = sinf (6.28318548f * ph);
            const float tri = ph < 0.25f ? 4 * ph : (ph < 0.75f ? 2 - 4 * ph : 4 * ph - 4);
            const float osc = sine + (tri - sine) * p[tonWave];
            // The onset ramp lasts 0.4 ms, which is 17.64 samples at 44100 Hz. It is 0 at n = 0,
            // so the first tonal sample is always silent.
            const float ramp = std::min (1.0f, (float) n / std::max (1.0f, 0.0004f * srf));
            sum += ramp * (osc * tonEnv) * p[tonLevel];
            tonEnv *= coef (p[tonDecay], srf);
            alive = tonEnv > 0.0001f;
        }
        if (nzOn)
        {
            // Noise draws once per sample, during the attack as well.
            const float w = 2 * rng.uniform() - 1;
            float lo, bd, hi;
            nz.tick (w, lo, bd, hi);
            const float m = p[nzMode];
            // Mode 0 is low-pass, 0.5 band-pass and 1 high-pass, with linear blends in between.
            const float response = m < 0.5f ? lo + 2 * m * (bd - lo) : bd + 2 * (m - 0.5f) * (hi - bd);
            float e;
            // During the attack the level ramps up linearly while the decay envelope waits, and
            // the attack alone keeps the voice alive.
            if (attackLen > attackPos)
            {
                e = attackPos / attackLen;
                attackPos += 1;
                alive = true;
            }
            else
            {
                e = nzEnv;
                nzEnv *= coef (p[nzDecay], srf);
            }
            sum += response * e * noiseLevel * 1.4f;
            alive |= nzEnv > 0.0001f;
        }
        if (mtOn)
        {
            float m = 0;
            for (int j = 0; j < partials; ++j)
            {
                double& ph = mtPh[j];
                const double dt = mtDt[j];
                // The naive ±1 square is corrected at its rising edge at phase 0. The falling edge
                // at 0.5 is found by shifting the phase half a cycle, and its correction is
                // subtracted because that step goes the other way.
                float sq = ph < 0.5 ? 1.0f : -1.0f;
                double h = ph + 0.5;
                h -= std::floor (h);
                sq += (float) (blep (ph, dt) - blep (h, dt));
                m += sq;
                ph += dt;
                if (ph >= 1)
                    ph -= 1;
            }
            m *= norm;
            float y = hp2.tick (hp1.tick (m));
            if (lpOn)
                y = lp.tick (y);
            sum += y * mtEnv * p[mtLevel];
            mtEnv *= coef (p[mtDecay], srf);
            alive |= mtEnv > 0.0001f;
        }
        if (bsOn)
        {
            // Every burst due by this sample starts here, even if several are due at once.
            while (nextBurst < bursts && n >= times[nextBurst])
            {
                // A new burst keeps 35 % of the previous envelope and takes over its own decay.
                bsEnv = 0.35f * bsEnv + amps[nextBurst];
                bsCoef = decays[nextBurst];
                ++nextBurst;
            }
            // A pending burst keeps the voice alive through a silent gap, so a late last burst is
            // never cut off.
            const bool pending = nextBurst < bursts;
            bsEnv *= bsCoef;
            bsSmooth += (bsEnv - bsSmooth) * 0.3f;
            const float w = 2 * rng.uniform() - 1;
            float lo, bd, hi;
            bs.tick (w, lo, bd, hi);
            sum += bd * bsSmooth * p[bsLevel] * 1.9f;
            alive |= pending || bsEnv > 0.0001f;
        }
        if (rsOn)
        {
            float lo, b1, b2, hi;
            // Both resonators are fed the sum of the sections so far, before their own output is
            // added.
            const float x = sum;
            rs1.tick (x, lo, b1, hi);
            rs2.tick (x, lo, b2, hi);
            const float res = b1 * p[rsG1] + b2 * p[rsG2];
            sum += p[rsMix] * res * 0.9f;
            // The peak follower falls 0.05 % per sample unless res is larger, and it keeps the
            // voice alive while the resonators ring.
            rsPeak = std::max (rsPeak * 0.9995f, std::fabs (res));
            alive |= rsPeak > 2e-5f;
        }
        if (driveOn)
            sum = tanhFloat (sum * driveGain) / tanhFloat (driveGain); // the voice's own tanh, tested below
        // The ±4 clamp comes before amp and gain, so no sample exceeds 4·amp·gain.
        out[(size_t) n] = std::min (4.0f, std::max (-4.0f, sum)) * amp * gain;
        // The sample on which everything fell quiet is still written before stopping.
        if (! alive)
            break;
    }
    return out;
}

// Patches that reach every branch: each section alone and together, both noise
// response halves, attack, all partial counts, low-pass in and out, drive, tuning.
PatchValues variedPatch (int i)
{
    PatchValues p;
    // Each parameter cycles with its own modulus, so the 30 patches mix sections differently: mtLp
    // alternates between off (20000) and on (5000), and bsCount runs through 1…24.
    p[tonLevel] = (i % 3) * 0.4f;
    p[tonPitch] = 40.0f + 97.0f * (float) i;
    p[tonEnvAmt] = (float) (i % 5) * 0.7f;
    p[tonWave] = (float) (i % 4) * 0.3f;
    p[nzLevel] = (float) (i % 2) * 0.5f;
    p[nzDecay] = 5.0f + 20.0f * (float) i;
    p[nzMode] = (float) (i % 5) * 0.25f;
    p[nzAttack] = (float) (i % 3) * 3.0f;
    p[mtLevel] = (i % 6 == 5) ? 0.0f : 0.6f;
    p[mtFreq] = 60.0f + 37.0f * (float) i;
    p[mtOscs] = (float) (2 + i % 5);
    p[mtSpread] = (float) (i % 4) * 0.33f;
    p[mtDetune] = (float) i * 2.0f;
    p[mtDecay] = 30.0f + 10.0f * (float) i;
    p[mtLp] = (i % 2) ? 20000.0f : 5000.0f;
    p[bsLevel] = (i % 3 == 1) ? 0.7f : 0.0f;
    p[bsCount] = (float) (1 + i % 24);
    p[bsSwell] = (float) (i % 7) * 0.3f - 1.0f;
    p[rsMix] = (float) (i % 4) * 0.25f;
    p[outDrive] = (float) (i % 3) * 0.3f;
    p[outGain] = (float) (i % 10) - 6.0f;
    return p;
}
} // namespace

TEST (SynthVoiceReference, RenderMatchesThePlainModelBitForBit)
{
    const juce::ScopedNoDenormals noDenormals; // render sets it too; the model needs it for equal tails
    // The cases span three rates, velocities 0.2…1.0, tunings −3…+3 semitones and one seed per
    // patch. ASSERT_EQ on floats demands identical bits.
    for (int i = 0; i < 30; ++i)
    {
        const auto p = variedPatch (i);
        const double rate = i % 3 == 0 ? 44100.0 : (i % 3 == 1 ? 48000.0 : 96000.0);
        const float velocity = 0.2f + (float) (i % 5) * 0.2f;
        const float tune = (float) (i % 7) - 3.0f;
        const auto expected = referenceRender (p, rate, 30000, velocity, tune, 1000u + (uint32_t) i);
        const auto actual = render (p, rate, 30000, velocity, tune, 1000u + (uint32_t) i);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t n = 0; n < actual.size(); ++n)
            ASSERT_EQ (actual[n], expected[n]) << "patch " << i << ", sample " << n;
    }
}

TEST (SynthVoiceReference, DriveTanhIsWithinOneFloatStep)
{
    int differing = 0;
    for (float x = -12.0f; x <= 12.0f; x += 0.000731f)
    {
        const float exact = (float) std::tanh ((double) x);
        const float ours = tanhFloat (x);
        // The error must stay within one float step of the exact magnitude, and the function must
        // be exactly odd.
        ASSERT_LE (std::abs (ours - exact), std::nextafter (std::abs (exact), 2.0f) - std::abs (exact)) << x;
        ASSERT_EQ (tanhFloat (-x), -ours) << x;
        differing += ours != exact ? 1 : 0;
    }
    // Of about 32800 points, fewer than 100 may differ from the rounded exact value.
    EXPECT_LT (differing, 100);
    EXPECT_EQ (tanhFloat (0.0f), 0.0f);
    // Tiny inputs return unchanged, large ones saturate to exactly ±1, and NaN stays NaN.
    EXPECT_EQ (tanhFloat (1.0e-30f), 1.0e-30f);
    EXPECT_EQ (tanhFloat (100.0f), 1.0f);
    EXPECT_EQ (tanhFloat (-1.0e30f), -1.0f);
    EXPECT_TRUE (std::isnan (tanhFloat (std::nanf (""))));
}
