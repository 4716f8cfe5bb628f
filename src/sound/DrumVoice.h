#pragma once

#include "SynthPatch.h"
#include "analysis/Dsp.h"

#include <cstdint>
#include <vector>

namespace Synth
{
// State-variable filter, trapezoidal-integrator form. Band output is normalised to
// unity gain at its centre.
struct Svf
{
    float ic1eq = 0.0f, ic2eq = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float k = 1.0f;

    struct Out
    {
        float low, band, high;
    };

    void setup (float fc, float damping, double sampleRate);

    Out tick (float x)
    {
        const float t = x - ic2eq;
        const float y1 = a1 * ic1eq + a2 * t;
        const float y2 = ic2eq + a2 * ic1eq + a3 * t;
        ic1eq = 2.0f * y1 - ic1eq;
        ic2eq = 2.0f * y2 - ic2eq;
        return { y2, k * y1, x - k * y1 - y2 };
    }
};

// Second-order section, transposed direct form II. The default passes input through.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    // `divisor` is 2Q.
    void setupHighpass (double freq, double divisor, double sampleRate);
    void setupLowpass (double freq, double divisor, double sampleRate);

    float tick (float x)
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// One voice of the drum synth: four sources (tonal, noise, metal, burst), an
// optional resonator pair and an output stage. Deterministic for a given patch,
// velocity, tuning, seed and sample rate; allocates nothing.
struct DrumVoice
{
    static constexpr int kMaxPartials = 6;
    static constexpr int kMaxBursts = 24;

    double sampleRate = 44100.0;
    bool active = false;
    int32_t sampleIndex = 0;
    int32_t maxSamples = 0;
    Dsp::Rng rng { 1 };

    float amp = 1.0f;
    float outGain = 1.0f;
    float driveGain = 1.0f;
    bool driveOn = false;
    bool fading = false;
    float fadeLevel = 1.0f;
    float fadeStep = 0.0f;

    bool tonOn = false;
    float tonLevel = 0.0f;
    float tonWave = 0.0f;
    float tonBaseHz = 100.0f;
    float tonSweepHz = 0.0f;
    float tonSweep = 0.0f;
    float tonSweepCoef = 0.0f;
    float tonEnv = 0.0f;
    float tonEnvCoef = 0.0f;
    double tonPhase = 0.0;

    bool nzOn = false;
    float nzLevel = 0.0f;
    float nzMode = 0.5f;
    float nzEnv = 0.0f;
    float nzEnvCoef = 0.0f;
    float nzAttackLen = 0.0f;
    float nzAttackPos = 0.0f;
    Svf nzFilter;

    bool mtOn = false;
    float mtLevel = 0.0f;
    float mtEnv = 0.0f;
    float mtEnvCoef = 0.0f;
    float mtNorm = 1.0f;
    int32_t mtCount = 6;
    bool mtLowpassOn = false;
    double mtPhase[kMaxPartials] {};
    double mtInc[kMaxPartials] {};
    Biquad mtHighpass1;
    Biquad mtHighpass2;
    Biquad mtLowpass;

    bool bsOn = false;
    float bsLevel = 0.0f;
    float bsEnv = 0.0f;
    float bsSmooth = 0.0f;
    float bsCoef = 0.0f;
    int32_t bsCount = 0;
    int32_t bsNext = 0;
    Svf bsFilter;
    int32_t bsTime[kMaxBursts] {};
    float bsAmp[kMaxBursts] {};
    float bsDecay[kMaxBursts] {};

    bool rsOn = false;
    float rsMix = 0.0f;
    float rsGain1 = 1.0f;
    float rsGain2 = 0.5f;
    float rsPeak = 0.0f;
    Svf rsFilter1;
    Svf rsFilter2;

    // Per-trigger constants hoisted out of process(); they change no output bit.
    float onsetRampLen = 1.0f; // max(1, 0.4 ms in samples)
    float driveNorm = 1.0f;    // tanhf(driveGain)

    void trigger (const PatchValues& patch, float velocity, float tuneSemitones, uint32_t seed);
    float process();

private:
    void triggerTonal (const PatchValues& p, float ratio, float timbre);
    void triggerNoise (const PatchValues& p, float ratio, float timbre);
    void triggerMetal (const PatchValues& p, float ratio);
    void triggerBurst (const PatchValues& p, float ratio, float timbre);
    void triggerResonator (const PatchValues& p, float ratio);

    float processMetal();
};

// Hyperbolic tangent for the drive stage: computed in double and rounded to float
// (within one float step of the exact value), about twice as fast as the C library's
// single-precision tanh, which dominated the cost of every driven patch.
float tanhFloat (float x);

// Renders one trigger offline; samples after the voice stops are 0. Flush-to-zero is
// set for the duration so decaying tails never hit slow denormal arithmetic.
std::vector<float> render (const PatchValues& patch, double sampleRate, int numSamples,
                           float velocity, float tuneSemitones, uint32_t seed);

} // namespace Synth
