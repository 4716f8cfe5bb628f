/*
 * Turns a patch into audio one sample at a time. trigger converts a patch, velocity, tuning and
 * seed into per-source coefficients and state, and each process call reads and advances those
 * fields to give the next output sample; sampleRate must be set before trigger, and trigger must
 * run before process. Each triggerX helper sets its source's On flag and returns early when the
 * level is negligible, so process skips that source. In process the tonal, noise, metal and burst
 * sources are summed and the resonator filters that sum. Drive, a ±4 clamp, velocity amplitude,
 * output gain and an optional fade follow, and every random draw comes from rng, reseeded on each
 * trigger.
 */
#include "DrumVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace Synth
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Per-sample factor that brings an envelope to 1/e after `ms` milliseconds.
float envCoef (float ms, float srf)
{
    // Example: 10 ms at 44100 Hz is 441 samples, giving a coefficient of exp(-1/441) ≈ 0.99773.
    // The max floors the time constant at one sample, so ms of 0 or below gives exp(-1) ≈ 0.368
    // instead of a division by zero.
    return std::exp (-1.0f / std::max (1.0f, ms * 0.001f * srf));
}

// Polynomial band-limited step correction around a discontinuity at phase 0.
double polyBlep (double t, double dt)
{
    // t is the phase in cycles (0..1) and dt the increment per sample. Within one increment after
    // the edge the correction rises from -1 toward 0; within one increment before it, it rises
    // from 0 toward 1.
    if (t < dt)
    {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

// Audio EQ Cookbook section in double precision, stored normalised by a0.
void storeSection (Biquad& bq, double b0, double b1, double b2, double cw, double alpha)
{
    // Every coefficient is divided by a0 = 1 + alpha, so tick can assume a0 = 1; a1 is -2cos(w)/a0
    // for both the high-pass and the low-pass. Clearing z1 and z2 makes each retrigger start the
    // filter from rest.
    const double a0 = 1.0 + alpha;
    bq.b0 = (float) (b0 / a0);
    bq.b1 = (float) (b1 / a0);
    bq.b2 = (float) (b2 / a0);
    bq.a1 = (float) (-2.0 * cw / a0);
    bq.a2 = (float) ((1.0 - alpha) / a0);
    bq.z1 = bq.z2 = 0.0f;
}

// Decaying envelopes settle on the smallest subnormal (x * coef rounds back to x) and
// would run slow subnormal arithmetic for the rest of the voice. Zeroing them is what
// flush-to-zero mode does anyway, so the output is the same with or without it.
inline float flushSubnormal (float x)
{
    // Any value below the smallest normal float becomes 0, negative values included.
    return x < std::numeric_limits<float>::min() ? 0.0f : x;
}

// std::floor without a library call (no SSE4.1 rounding instruction in the baseline
// instruction set); exact for every phase the voice can reach.
inline double floorOf (double x)
{
    // The cast truncates toward zero, which for a negative non-integer is one above the floor,
    // hence the correction: -0.3 truncates to 0 and yields -1.
    const double whole = (double) (int64_t) x;
    return whole > x ? whole - 1.0 : whole;
}

// Triangle in phase with the sine; written as selects so the compiler need not branch
// on a pattern that changes every few samples.
inline float triangleAt (float ph)
{
    // Over ph 0..1 the shape goes 0, 1 at 0.25, 0 at 0.5, -1 at 0.75 and back to 0 at 1, meeting
    // the sine at its peaks and zeros.
    const float rising = 4.0f * ph;
    const float falling = 2.0f - 4.0f * ph;
    const float wrapped = 4.0f * ph - 4.0f;
    const float upper = ph < 0.75f ? falling : wrapped;
    return ph < 0.25f ? rising : upper;
}

struct Angle
{
    double cw, alpha;
};

Angle sectionAngle (double freq, double divisor, double sampleRate)
{
    // The frequency is capped at 0.49 of the sample rate, so w stays below π.
    const double w = std::min (0.49 * sampleRate, freq) * kTwoPi / sampleRate;
    return { std::cos (w), std::sin (w) / divisor };
}

// Seeds the voice generator so that nearby seeds give unrelated sequences.
void seedRng (Dsp::Rng& rng, uint32_t seed)
{
    constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;
    // Multiplying by a 64-bit odd constant and adding an offset spreads consecutive seeds across
    // the state. A zero state is replaced by 1, and two outputs are discarded before the voice's
    // first draw.
    uint64_t s = (uint64_t) seed * golden + golden + 0x1234567ull;
    rng.state = s == 0 ? 1 : s;
    rng.next();
    rng.next();
}
} // namespace

float tanhFloat (float x)
{
    const double d = x;
    const double a = std::fabs (d);
    // For |x| of 1 or more, tanh is computed from exp(2|x|) with the sign restored; for large |x|
    // the exp overflows to infinity and the result is exactly ±1.
    if (a < 1.0)
    {
        // [7/6] Pade approximant: relative error below 3e-12 on |x| < 1.
        const double d2 = d * d;
        const double num = 135135.0 + d2 * (17325.0 + d2 * (378.0 + d2));
        const double den = 135135.0 + d2 * (62370.0 + d2 * (3150.0 + d2 * 28.0));
        return (float) (d * num / den);
    }
    return (float) std::copysign (1.0 - 2.0 / (std::exp (2.0 * a) + 1.0), d);
}

void Svf::setup (float fc, float damping, double sr)
{
    const float srf = (float) sr;
    const float upper = (float) (0.45 * sr);
    float x = fc;
    if (fc < 10.0f)
        x = 10.0f;
    else if (fc > upper)
        x = upper;
    // The cutoff is clamped to 10 Hz..0.45·sr before prewarping: 1000 Hz at 44100 gives g =
    // tan(0.0712) ≈ 0.0714. k is the damping, which the callers pass as 1/Q; a1..a3 are the solve
    // coefficients tick uses, and the integrator state is cleared.
    const float g = std::tan (3.14159274f * x / srf);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    ic1eq = ic2eq = 0.0f;
}

void Biquad::setupHighpass (double freq, double divisor, double sr)
{
    const auto [cw, alpha] = sectionAngle (freq, divisor, sr);
    storeSection (*this, (1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, cw, alpha);
}

void Biquad::setupLowpass (double freq, double divisor, double sr)
{
    const auto [cw, alpha] = sectionAngle (freq, divisor, sr);
    storeSection (*this, (1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, cw, alpha);
}

void DrumVoice::trigger (const PatchValues& p, float velocity, float tuneSemitones, uint32_t seed)
{
    // Seeding comes before the rate check, so the generator is reset even when the trigger leaves
    // the voice silent.
    seedRng (rng, seed);

    // Without a usable rate every filter and envelope would be NaN; stay silent instead.
    if (! (sampleRate > 0.0 && sampleRate < 1.0e7))
    {
        active = false;
        return;
    }

    const float srf = (float) sampleRate;
    // Frequency multiplier for the tuning: +12 semitones gives 2 and -12 gives 0.5.
    const float ratio = std::exp2 (tuneSemitones / 12.0f);
    const float v = std::clamp (velocity, 0.0f, 1.0f);
    // timbre is 1 at full velocity and falls to 1 - outVelTimbre at zero velocity; velocity 0.5
    // with outVelTimbre 0.6 gives 0.7.
    const float timbre = 1.0f - (1.0f - v) * p[Param::outVelTimbre];
    // Velocity 1 gives an amp of 1 and 0.5 gives about 0.555; the 0.02 floor keeps velocity 0
    // faintly audible at about 0.036.
    amp = std::pow (std::max (0.02f, v), 0.85f);

    sampleIndex = 0;
    // A hard limit of 8 seconds per trigger whatever the envelopes do, which is 352800 samples at
    // 44.1 kHz.
    maxSamples = (int32_t) (8.0 * sampleRate);
    fading = false;
    fadeLevel = 1.0f;
    // A 0.4 ms onset ramp, 17.64 samples at 44.1 kHz; process applies it to the tonal source only.
    onsetRampLen = std::max (1.0f, 0.0004f * srf);

    // Metal draws from rng here (detune and start phases) and burst draws after it (amplitudes and
    // jitter), so reordering these calls changes the sound for a given seed.
    triggerTonal (p, ratio, timbre);
    triggerNoise (p, ratio, timbre);
    triggerMetal (p, ratio);
    triggerBurst (p, ratio, timbre);
    triggerResonator (p, ratio);

    // The kick's drive of 0.25 gives a gain of 2.25. Dividing by tanh(driveGain) in process maps a
    // sum of ±1 to exactly ±1.
    driveGain = 1.0f + 5.0f * p[Param::outDrive];
    driveOn = p[Param::outDrive] > 0.001f;
    driveNorm = driveOn ? tanhFloat (driveGain) : 1.0f;
    // Decibels to linear: -6 dB gives about 0.501.
    outGain = (float) std::pow (10.0, (double) p[Param::outGain] / 20.0);

    active = true;
}

void DrumVoice::triggerTonal (const PatchValues& p, float ratio, float timbre)
{
    tonLevel = p[Param::tonLevel];
    tonOn = tonLevel > 0.001f;
    if (! tonOn)
        return;
    const float srf = (float) sampleRate;
    tonWave = p[Param::tonWave];
    tonBaseHz = p[Param::tonPitch] * ratio;
    // The sweep starts envAmt octaves up at full timbre, 0.6 * envAmt at none.
    tonSweepHz = (std::exp2 ((0.4f * timbre + 0.6f) * p[Param::tonEnvAmt]) - 1.0f) * tonBaseHz;
    // Example: a kick at 50 Hz with envAmt 2.4 at full timbre sweeps by (2^2.4 - 1)·50 ≈ 214 Hz,
    // so it starts near 264 Hz and decays toward 50.
    tonSweep = 1.0f;
    tonSweepCoef = envCoef (p[Param::tonEnvTime], srf);
    tonEnv = 1.0f;
    tonEnvCoef = envCoef (p[Param::tonDecay], srf);
    tonPhase = 0.0;
}

void DrumVoice::triggerNoise (const PatchValues& p, float ratio, float timbre)
{
    // Lower velocity lowers timbre, which softens the noise by up to 30% and, in the next call,
    // lowers the filter cutoff by up to 35%. Tuning moves the cutoff by the square root of ratio,
    // half as far in octaves as the pitch.
    nzLevel = p[Param::nzLevel] * (0.3f * timbre + 0.7f);
    nzOn = nzLevel > 0.001f;
    if (! nzOn)
        return;
    const float srf = (float) sampleRate;
    // Q is floored at 0.05, so the damping 1/Q never exceeds 20.
    nzFilter.setup ((0.35f * timbre + 0.65f) * (p[Param::nzColour] * std::sqrt (ratio)),
                    1.0f / std::max (0.05f, p[Param::nzQ]), sampleRate);
    nzMode = p[Param::nzMode];
    // A length of 0 skips the attack ramp, and the decay starts at full level.
    nzAttackLen = p[Param::nzAttack] * 0.001f * srf;
    nzAttackPos = 0.0f;
    nzEnv = 1.0f;
    nzEnvCoef = envCoef (p[Param::nzDecay], srf);
}

void DrumVoice::triggerMetal (const PatchValues& p, float ratio)
{
    mtLevel = p[Param::mtLevel];
    mtOn = mtLevel > 0.001f;
    if (! mtOn)
        return;
    // The partial count is rounded and held to 2..6, so mtOscs 4 sounds partials 1..4 only, though
    // advancePartials still steps all six.
    const int n = std::clamp ((int) std::lround (p[Param::mtOscs]), 2, kMaxPartials);
    mtCount = n;
    const double f0 = (double) ratio * (double) p[Param::mtFreq];
    const float s = p[Param::mtSpread];
    // Inharmonic partial ratios; spread 0 gives harmonics 1..6.
    const float r[kMaxPartials] = { 1.0f,
                                    2.0f - 0.5171f * s,
                                    3.0f - 1.1996f * s,
                                    4.0f - 1.4538f * s,
                                    5.0f - 2.3695f * s,
                                    6.0f - 2.1029f * s };
    const float detune = p[Param::mtDetune];
    for (int j = 0; j < n; ++j)
    {
        // Each partial gets a random detune within ±detune cents and a random start phase, drawn
        // in partial order.
        const float u = rng.uniform();
        const float cents = (2.0f * u - 1.0f) * detune;
        const double dj = std::exp2 ((double) cents / 1200.0);
        // Increment in cycles per sample, capped at 0.45; for example, partial 1 of the cowbell at
        // 540 Hz is 540/44100 ≈ 0.0122 before detune.
        mtInc[j] = std::min (0.45, dj * ((double) r[j] * f0) / sampleRate);
        mtPhase[j] = (double) rng.uniform();
    }
    // Scaling by 1/sqrt(n) keeps the level similar across counts: 2 partials give about 0.389 and
    // 6 give about 0.225.
    mtNorm = 0.55f / std::sqrt ((float) n);
    // Two sections together make a fourth-order Butterworth high-pass.
    mtHighpass1.setupHighpass (p[Param::mtHp], 1.0824, sampleRate);
    mtHighpass2.setupHighpass (p[Param::mtHp], 2.6132, sampleRate);
    // At 19 kHz and above, processMetal skips the low-pass stage.
    mtLowpassOn = p[Param::mtLp] < 19000.0f;
    if (mtLowpassOn)
        mtLowpass.setupLowpass (p[Param::mtLp], 1.4142, sampleRate);
    mtEnv = 1.0f;
    mtEnvCoef = envCoef (p[Param::mtDecay], (float) sampleRate);
}

void DrumVoice::triggerBurst (const PatchValues& p, float ratio, float timbre)
{
    bsLevel = p[Param::bsLevel];
    bsOn = bsLevel > 0.001f;
    if (! bsOn)
        return;
    const float srf = (float) sampleRate;
    const long c = std::lround (p[Param::bsCount]);
    // A rounded count below 2 means a single burst, and counts above kMaxBursts are capped.
    const int n = c >= 2 ? (int) std::min (c, (long) kMaxBursts) : 1;
    bsCount = n;
    const float spacing = p[Param::bsSpacing] * 0.001f * srf;
    const float jitter = p[Param::bsJitter];
    // Bursts stay at least 0.4 ms apart, which is 17 samples at 44.1 kHz after truncation.
    const int32_t minGap = (int32_t) (0.0004f * srf);
    const float swell = p[Param::bsSwell];

    // With swell s, burst gains run linearly from 1 - 0.8s at the first burst to 1 + 0.8s at the
    // last, clamped to 0.15..1.6; s 0.3 over 4 bursts gives 0.76, 0.92, 1.08 and 1.24.
    auto shape = [n, swell] (int i)
    {
        if (n == 1)
            return 1.0f;
        const float g = 1.0f + 1.6f * swell * ((float) i / (float) (n - 1) - 0.5f);
        return std::clamp (g, 0.15f, 1.6f);
    };

    const float decay = envCoef (p[Param::bsBurstDecay], srf);
    for (int i = 0; i < n - 1; ++i)
        bsDecay[i] = decay;
    // The last burst decays over the longer of bsTail and bsBurstDecay, which forms the tail.
    bsDecay[n - 1] = envCoef (std::max (p[Param::bsTail], p[Param::bsBurstDecay]), srf);

    bsTime[0] = 0;
    // Each amplitude is cut at random by up to 0.45·jitter.
    bsAmp[0] = (1.0f - 0.45f * jitter * rng.uniform()) * shape (0);
    for (int i = 1; i < n; ++i)
    {
        const float u = rng.uniform();
        // The nominal time i·spacing moves by up to ±half of jitter·spacing. For the clap (9 ms =
        // 396.9 samples, jitter 0.35), burst 1 lands within about ±69 samples of 397.
        const auto jittered = (int32_t) std::lround ((float) i * spacing + (u - 0.5f) * (jitter * spacing));
        // Taking the max with the previous time plus minGap keeps the times in order, which the
        // in-order scan in process relies on.
        bsTime[i] = std::max (bsTime[i - 1] + minGap, jittered);
        bsAmp[i] = (1.0f - 0.45f * jitter * rng.uniform()) * shape (i);
    }

    bsFilter.setup ((0.3f * timbre + 0.7f) * (std::sqrt (ratio) * p[Param::bsColour]), 0.7692308f, sampleRate);
    bsNext = 0;
    // The envelope starts at 0; the first burst, at time 0, is added on the first process call.
    bsEnv = 0.0f;
    bsSmooth = 0.0f;
    bsCoef = bsDecay[0];
}

void DrumVoice::triggerResonator (const PatchValues& p, float ratio)
{
    rsMix = p[Param::rsMix];
    rsOn = rsMix > 0.001f;
    if (! rsOn)
        return;
    // Resonator frequencies follow the tuning by the full ratio, unlike the noise colour.
    rsFilter1.setup (p[Param::rsF1] * ratio, 1.0f / std::max (0.05f, p[Param::rsQ1]), sampleRate);
    rsFilter2.setup (p[Param::rsF2] * ratio, 1.0f / std::max (0.05f, p[Param::rsQ2]), sampleRate);
    rsGain1 = p[Param::rsG1];
    rsGain2 = p[Param::rsG2];
    rsPeak = 0.0f;
}

namespace
{
// Per sample, each partial's phase advances and wraps, and its square wave needs a
// band-limiting correction only within one increment of either edge. This pass does
// that for all six partials without branches (their wraps flip every period, which
// branch prediction handles badly) and returns bit j set for partial j near an edge
// and, in `negative`, for partial j in its lower half-wave. Subtracting a selected 0 or 1
// gives the same bits as a conditional wrap.
struct PartialStep
{
    int nearEdge;
    int negative;
};

// Advances phase in place and writes each partial's pre-step phase into before and its
// half-cycle-shifted phase into half, which processMetal passes to polyBlep.
inline PartialStep advancePartials (double* phase, const double* inc, double* before, double* half)
{
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d halfCycle = _mm_set1_pd (0.5);
    int nearEdge = 0, negative = 0;
    // Handles the six partials as three pairs of doubles.
    for (int j = 0; j < DrumVoice::kMaxPartials; j += 2)
    {
        const __m128d ph = _mm_loadu_pd (phase + j);
        const __m128d dt = _mm_loadu_pd (inc + j);
        __m128d h = _mm_add_pd (ph, halfCycle);
        // h is the phase shifted by half a cycle and wrapped by subtracting 1 where h ≥ 1, so h
        // near 0 or 1 marks the falling edge at phase 0.5.
        h = _mm_sub_pd (h, _mm_and_pd (_mm_cmpge_pd (h, one), one));
        const __m128d upper = _mm_sub_pd (one, dt);
        const __m128d near = _mm_or_pd (_mm_or_pd (_mm_cmplt_pd (ph, dt), _mm_cmpgt_pd (ph, upper)),
                                        _mm_or_pd (_mm_cmplt_pd (h, dt), _mm_cmpgt_pd (h, upper)));
        // movemask gives one bit for each of the pair; shifting by j places them at bits j and
        // j+1.
        nearEdge |= _mm_movemask_pd (near) << j;
        negative |= _mm_movemask_pd (_mm_cmpge_pd (ph, halfCycle)) << j;
        _mm_storeu_pd (before + j, ph);
        _mm_storeu_pd (half + j, h);
        __m128d next = _mm_add_pd (ph, dt);
        next = _mm_sub_pd (next, _mm_and_pd (_mm_cmpge_pd (next, one), one));
        _mm_storeu_pd (phase + j, next);
    }
    return { nearEdge, negative };
#else
    PartialStep step { 0, 0 };
    for (int j = 0; j < DrumVoice::kMaxPartials; ++j)
    {
        const double ph = phase[j];
        const double dt = inc[j];
        double h = ph + 0.5;
        if (h >= 1.0)
            h -= 1.0;
        const bool near = ph < dt || ph > 1.0 - dt || h < dt || h > 1.0 - dt;
        step.nearEdge |= (int) near << j;
        step.negative |= (int) (ph >= 0.5) << j;
        before[j] = ph;
        half[j] = h;
        double next = ph + dt;
        if (next >= 1.0)
            next -= 1.0;
        phase[j] = next;
    }
    return step;
#endif
}
} // namespace

float DrumVoice::processMetal()
{
    // Selected by the negative bit: +1 in the first half-cycle and -1 in the second.
    static constexpr float kSquare[2] = { 1.0f, -1.0f };
    double before[kMaxPartials], half[kMaxPartials];
    const auto step = advancePartials (mtPhase, mtInc, before, half);

    float m = 0.0f;
    for (int j = 0; j < mtCount; ++j)
    {
        float square = kSquare[(step.negative >> j) & 1];
        // Adding the correction at the rising edge (phase 0) and subtracting it at the falling
        // edge (h near 0) smooths both steps; partials away from an edge skip both calls.
        if ((step.nearEdge >> j) & 1)
            square += (float) (polyBlep (before[j], mtInc[j]) - polyBlep (half[j], mtInc[j]));
        m += square;
    }
    m *= mtNorm;
    float y = mtHighpass2.tick (mtHighpass1.tick (m));
    if (mtLowpassOn)
        y = mtLowpass.tick (y);
    return y;
}

float DrumVoice::process()
{
    if (! active)
        return 0.0f;

    float sum = 0.0f;
    bool alive = false;

    if (tonOn)
    {
        // The frequency is read before the sweep decays, so the first sample uses the full
        // starting frequency.
        const float f = tonBaseHz + tonSweepHz * tonSweep;
        tonSweep = flushSubnormal (tonSweep * tonSweepCoef);
        tonPhase += (double) f / sampleRate;
        // Subtracting the floor keeps the phase in 0..1.
        tonPhase -= floorOf (tonPhase);
        const float ph = (float) tonPhase;
        const float sine = std::sin (6.28318548f * ph);
        float osc = sine;
        if (tonWave != 0.0f)
            osc = sine + (triangleAt (ph) - sine) * tonWave;
        const float idx = (float) sampleIndex;
        const float ramp = idx < onsetRampLen ? idx / onsetRampLen : 1.0f;
        sum += ramp * (osc * tonEnv) * tonLevel;
        tonEnv = flushSubnormal (tonEnv * tonEnvCoef);
        // Plain assignment is enough because tonal is the first source checked and alive is still
        // false here.
        alive = tonEnv > 0.0001f;
    }

    if (nzOn)
    {
        const float w = 2.0f * rng.uniform() - 1.0f;
        const auto o = nzFilter.tick (w);
        // nzMode sweeps the response from low-pass (0) through band-pass (0.5) to high-pass (1),
        // crossfading linearly; 0.6 is 80% band and 20% high.
        const float response = nzMode < 0.5f ? o.low + 2.0f * nzMode * (o.band - o.low)
                                             : o.band + 2.0f * (nzMode - 0.5f) * (o.high - o.band);
        float e;
        // During the attack the level ramps linearly from 0, the decay envelope waits, and the
        // voice counts as alive.
        if (nzAttackLen > nzAttackPos)
        {
            e = nzAttackPos / nzAttackLen;
            nzAttackPos += 1.0f;
            alive = true;
        }
        else
        {
            e = nzEnv;
            nzEnv = flushSubnormal (nzEnv * nzEnvCoef);
        }
        sum += response * e * nzLevel * 1.4f;
        alive = alive || nzEnv > 0.0001f;
    }

    if (mtOn)
    {
        sum += processMetal() * mtEnv * mtLevel;
        mtEnv = flushSubnormal (mtEnv * mtEnvCoef);
        alive = alive || mtEnv > 0.0001f;
    }

    if (bsOn)
    {
        // Every burst whose start time has arrived fires now; each adds its amplitude to 35% of
        // the current envelope and switches the decay coefficient to its own.
        while (bsNext < bsCount && sampleIndex >= bsTime[bsNext])
        {
            bsEnv = 0.35f * bsEnv + bsAmp[bsNext];
            bsCoef = bsDecay[bsNext];
            ++bsNext;
        }
        const bool pending = bsNext < bsCount;
        bsEnv = flushSubnormal (bsEnv * bsCoef);
        // One-pole smoothing at 30% per sample softens each burst's instant rise.
        bsSmooth = flushSubnormal (bsSmooth + (bsEnv - bsSmooth) * 0.3f);
        const float w = 2.0f * rng.uniform() - 1.0f;
        const float band = bsFilter.tick (w).band;
        sum += band * bsSmooth * bsLevel * 1.9f;
        // The voice stays alive while bursts are still pending, even if the current envelope has
        // died away.
        alive = alive || pending || bsEnv > 0.0001f;
    }

    if (rsOn)
    {
        // The resonators are fed the sum of every source so far, so they ring on the tonal, noise,
        // metal and burst output together.
        const float x = sum;
        const float res = rsFilter1.tick (x).band * rsGain1 + rsFilter2.tick (x).band * rsGain2;
        sum += rsMix * res * 0.9f;
        // rsPeak follows the resonator peak, decaying by 0.9995 per sample, and keeps the voice
        // alive while the resonators ring on after the sources fade.
        rsPeak = flushSubnormal (std::max (rsPeak * 0.9995f, std::abs (res)));
        alive = alive || rsPeak > 2e-5f;
    }

    if (driveOn)
        sum = tanhFloat (sum * driveGain) / driveNorm;
    // The ±4 clamp bounds the signal before velocity amplitude and output gain scale it.
    float y = std::clamp (sum, -4.0f, 4.0f);
    y = y * amp * outGain;

    // While fading, fadeLevel drops by fadeStep per sample; when it reaches 0 the voice stops, and
    // this sample comes out silent.
    if (fading)
    {
        fadeLevel -= fadeStep;
        if (fadeLevel <= 0.0f)
        {
            fadeLevel = 0.0f;
            active = false;
        }
        y *= fadeLevel;
    }

    ++sampleIndex;
    // The voice stops when no source reports activity or the 8-second cap is reached; the current
    // sample is still returned.
    if (! alive || sampleIndex >= maxSamples)
        active = false;
    return y;
}

std::vector<float> render (const PatchValues& patch, double sampleRate, int numSamples,
                           float velocity, float tuneSemitones, uint32_t seed)
{
    // A negative numSamples gives an empty vector; samples after the voice stops keep their
    // initial 0.
    std::vector<float> out ((size_t) std::max (0, numSamples), 0.0f);
    const juce::ScopedNoDenormals noDenormals;
    DrumVoice voice;
    // trigger reads sampleRate for every coefficient, so it must be set first.
    voice.sampleRate = sampleRate;
    voice.trigger (patch, velocity, tuneSemitones, seed);
    for (int i = 0; i < numSamples && voice.active; ++i)
        out[(size_t) i] = voice.process();
    return out;
}

} // namespace Synth
