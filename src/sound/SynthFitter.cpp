/*
 * Compares a recorded hit with a patch's rendering and scales the patch toward the hit. measure
 * reduces a mono 44100 Hz signal to three things: a decay length from a 1 ms RMS envelope, a pitch
 * from normalised autocorrelation in measurePitchWindow, and the spectral flatness of its opening.
 * fitPatch measures both the hit and a two-second rendering of the patch and turns the differences
 * into parameter factors.
 */
#include "SynthFitter.h"

#include "DrumVoice.h"

#include "analysis/Dsp.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SynthFitter
{
namespace
{
constexpr int kBlock = 44;       // about 1 ms
constexpr int kHalfWindow = 88;  // each block's RMS window reaches this far either side
constexpr int kMinLag = 29;      // 1520.7 Hz
constexpr int kMaxLags = 1471;   // lag 1470 is 30 Hz

// RMS of a 176-sample window every 44 samples.
std::vector<float> blockEnvelope (const float* x, int n)
{
    // There is one block per 44 samples plus one, and blocks at either end get shorter windows; n
    // = 0 gives a single block left at 0.
    const int nb = n / kBlock + 1;
    std::vector<float> env ((size_t) nb, 0.0f);
    for (int k = 0; k < nb; ++k)
    {
        const int a = std::max (0, kBlock * k - kHalfWindow);
        const int b = std::min (n, kBlock * k + kHalfWindow);
        if (b <= a)
            continue;
        double sum = 0.0;
        for (int i = a; i < b; ++i)
            sum += (double) x[i] * (double) x[i];
        env[(size_t) k] = (float) std::sqrt (sum / (double) (b - a));
    }
    return env;
}

float spectralFlatness (const float* x, int n)
{
    // 1323 samples need order 11, a 2048-point FFT, zero-padded after the tapered part.
    const int m = std::min (n, 1323);
    if (n < 512)
        return 0.5f;
    int order = 10;
    while ((1 << order) < m && order < 13)
        ++order;
    const int size = 1 << order;

    std::vector<float> frame ((size_t) size, 0.0f);
    for (int i = 0; i < m; ++i)
        frame[(size_t) i] = x[i] * (0.5f - 0.5f * std::cos (6.28318548f * (float) i / (float) m));

    Dsp::RealFft fft (order);
    std::vector<float> re ((size_t) size / 2 + 1), im ((size_t) size / 2 + 1);
    fft.forward (frame.data(), re.data(), im.data());

    // At size 2048 a bin is about 21.5 Hz, so bins 4 to 556 cover about 86 Hz to just under 12
    // kHz.
    const double binHz = 44100.0 / size;
    const int lo = (int) (100.0 / binHz);
    const int hi = std::min (size / 2 + 1, (int) (12000.0 / binHz));
    if (hi <= lo)
        return 0.5f;
    double sumLog = 0.0, sum = 0.0;
    for (int k = lo; k < hi; ++k)
    {
        // Geometric over arithmetic mean of the power gives near 0 for a pure tone and nearer 1
        // for noise; the 1e-12 keeps the log finite.
        const double power = (double) re[(size_t) k] * re[(size_t) k] + (double) im[(size_t) k] * im[(size_t) k] + 1e-12;
        sumLog += std::log (power);
        sum += power;
    }
    if (! (sum > 0.0))
        return 0.5f;
    const double count = hi - lo;
    return (float) std::min (1.0, std::exp (sumLog / count) / (sum / count));
}
} // namespace

void measurePitchWindow (const float* x, int n, int start, int len, float& hz, float& conf)
{
    hz = 0.0f;
    conf = 0.0f;
    if (start < 0 || len <= 0 || start + len >= n)
        return;

    std::vector<float> w (x + start, x + start + len);
    double mean = 0.0;
    for (float v : w)
        mean += v;
    const float meanF = (float) (mean / len);
    double energy = 0.0;
    for (auto& v : w)
    {
        // Removing the mean keeps an offset from correlating at every lag, and dividing by energy
        // makes r[0] equal 1.
        v -= meanF;
        energy += (double) v * v;
    }
    if (energy < 1e-9)
        return;

    const int lags = std::min (len, kMaxLags);
    std::vector<double> r ((size_t) lags);
    for (int tau = 0; tau < lags; ++tau)
    {
        double acc = 0.0;
        for (int i = 0; i + tau < len; ++i)
            acc += (double) w[(size_t) i] * w[(size_t) (i + tau)];
        r[(size_t) tau] = acc / energy;
    }

    // End of the first descent from lag 0.
    const int descentLimit = std::max (2, lags - 1);
    int d = descentLimit;
    for (int tau = 1; tau < descentLimit; ++tau)
        if (r[(size_t) tau - 1] <= r[(size_t) tau])
        {
            d = tau;
            break;
        }

    // Starting past the lag-0 lobe and at no less than kMinLag, no pitch above about 1520 Hz is
    // reported.
    const int s0 = std::max (d, kMinLag);
    if (s0 >= lags)
        return;
    int best = -1;
    for (int tau = s0; tau < lags; ++tau)
        if (r[(size_t) tau] > 0.0 && (best < 0 || r[(size_t) tau] > r[(size_t) best]))
            best = tau;
    // A correlation below 0.25 at the best lag counts as no pitch.
    if (best < 0 || r[(size_t) best] < 0.25)
        return;

    float delta = 0.0f;
    // Parabolic refinement: best 100 with neighbours 0.8, 0.9 and 0.85 gives den -0.15 and delta
    // 0.167, so hz = 44100 / 100.167 ≈ 440.3.
    if (best >= 30 && best < lags - 1)
    {
        const double a = r[(size_t) best - 1], b = r[(size_t) best], c = r[(size_t) best + 1];
        const double den = a - 2.0 * b + c;
        if (std::abs (den) > 1e-9)
            delta = (float) std::clamp (0.5 * (a - c) / den, -1.0, 1.0);
    }
    hz = (float) (44100.0 / ((double) best + (double) delta));
    conf = (float) std::min (1.0, r[(size_t) best]);
}

Measurement measure (const float* x, int n)
{
    const juce::ScopedNoDenormals noDenormals;   // decaying one-shot tails
    Measurement m { 1.0f, 0.0f, 0.0f, 0.5f };
    // A null pointer or negative length is measured as empty, so no sample is read.
    if (x == nullptr || n < 0)
        n = 0;

    const auto env = blockEnvelope (x, n);
    const int nb = (int) env.size();
    const int pk = (int) (std::max_element (env.begin(), env.end()) - env.begin());
    const float ref = std::max (1e-9f, env[(size_t) pk]);

    // If the envelope never falls 20 dB below the peak, decay is the number of blocks left after
    // it, at least 1.
    int decay = std::max (1, nb - 1 - pk);
    for (int k = pk + 1; k < nb; ++k)
        if (20.0f * std::log10 (std::max (1e-9f, env[(size_t) k]) / ref) < -20.0f)
        {
            decay = k - pk;
            break;
        }
    m.decay = (float) decay;

    if (nb >= 4)
    {
        float hz1, c1;
        // Peak block 2 and decay 40 give a window starting at sample 880, 440 samples long.
        const int start = kBlock * (pk + (int) (0.45 * decay));
        const int len = kBlock * std::clamp ((int) (0.25 * decay), 6, 40);
        measurePitchWindow (x, n, start, len, hz1, c1);
        if (c1 >= 0.35f)
        {
            m.pitchHz = hz1;
            m.pitchConf = c1;
        }
        else
        {
            float hz2, c2;
            // The fallback window lies near the attack, samples 88 to 792; the decay window still
            // wins if its confidence is higher and positive.
            measurePitchWindow (x, n, 88, 705, hz2, c2);
            if (c1 > std::max (c2, 0.0f))
                m.pitchHz = hz1, m.pitchConf = c1;
            else if (c2 > 0.0f)
                m.pitchHz = hz2, m.pitchConf = c2;
        }
    }

    m.flatness = spectralFlatness (x, n);
    return m;
}

Synth::PatchValues fitPatch (const Synth::PatchValues& patch, const float* hit, int n)
{
    const juce::ScopedNoDenormals noDenormals;
    using namespace Synth::Param;
    constexpr int kRenderLength = 88200;
    constexpr uint32_t kRenderSeed = 12345;

    const auto h = measure (hit, n);
    const auto rendered = Synth::render (patch, 44100.0, kRenderLength, 1.0f, 0.0f, kRenderSeed);
    const auto s = measure (rendered.data(), (int) rendered.size());

    // A hit decay of 60 blocks against 30 rendered gives ratio 2, doubling each decay time.
    const float ratio = std::clamp (h.decay / std::max (s.decay, 1.0f), 0.15f, 6.0f);
    float semis = 0.0f;
    // A confident hit at 220 Hz against a 440 Hz rendering gives -12 semitones, so f = 0.5.
    if (h.pitchConf > 0.35f && s.pitchHz > 20.0f && h.pitchHz > 20.0f)
        semis = std::clamp (12.0f * std::log2 (h.pitchHz / s.pitchHz), -24.0f, 24.0f);
    const float f = std::exp2 (semis / 12.0f);
    // d > 0 means the hit is noisier: d = 0.25 raises nzLevel by 20% and lowers tonLevel and
    // mtLevel by 12.5%.
    const float d = std::clamp (h.flatness - s.flatness, -1.0f, 1.0f);

    auto p = patch;
    for (int i : { tonPitch, mtFreq, rsF1, rsF2 })
        p[i] *= f;
    for (int i : { tonEnvTime, tonDecay, nzDecay, mtDecay, bsBurstDecay })
        p[i] *= ratio;
    if (p[bsTail] > 0.0f)
        p[bsTail] *= ratio;
    if (p[nzLevel] > 0.0f)
        p[nzLevel] *= 1.0f + 0.8f * d;
    for (int i : { tonLevel, mtLevel })
        if (p[i] > 0.0f)
            p[i] *= 1.0f - 0.5f * d;

    Synth::clampPatch (p);
    return p;
}

} // namespace SynthFitter
