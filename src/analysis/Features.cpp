/*
 * Computes a fixed-length feature vector describing one onset in a mono signal, plus peak and RMS
 * levels around it. A Context sanitises the samples and splits them once into three zero-phase
 * bands, 30–300 Hz, 300–3000 Hz and 3000–16000 Hz. extract then builds a Window from the onset and
 * length and fills slots in a fixed order: envelope features pick the band with the strongest
 * residual peak, time-domain features read that band, and spectral and pitch features come from
 * windowed FFTs of the raw samples. Scratch FFTs, buffers, cached Hann windows and the mel bank
 * live in a thread_local Tools.
 */
#include "analysis/Features.h"

#include <algorithm>
#include <cmath>

namespace Features
{
namespace
{

constexpr double kRate = 44100.0;
constexpr int kFrameHop = 44;          // envelope frames of 1 ms
constexpr int kPreRoll = 441;          // the window starts 10 ms before the onset
// Bin widths are 44100/1024 and 44100/4096 Hz.
constexpr double kBinHz1024 = 43.06640625;
constexpr double kBinHz4096 = 10.7666015625;
constexpr double kPi = 3.141592653589793;

// Samples beyond this are no audio; holding them here keeps every square and sum finite.
constexpr float kMaxSample = 1.0e6f;
// Positions this far out read zeros either way; the bound keeps index arithmetic inside int.
constexpr int kMaxPosition = 1 << 30;

// NaN and infinities read as silence.
inline float readable (float v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, -kMaxSample, kMaxSample) : 0.0f;
}

// Standard mel scale and its inverse, so hzOfMel(melOf(f)) returns f up to rounding.
double melOf (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }
double hzOfMel (double mel) { return 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0); }

// Builds triangular filters over the bins of a 1024-point spectrum from bands+2 edges spaced
// evenly in mel between 30 Hz and 16 kHz. Filter b rises from edge b to edge b+1 and falls to edge
// b+2. Bins are held to 0..512 and zero weights are dropped, so each band keeps only its nonzero
// taps.
std::vector<std::vector<MelTap>> makeMelBank (int bands)
{
    const double lowMel = melOf (30.0);
    const double span = melOf (16000.0) - lowMel;
    std::vector<double> edges ((size_t) bands + 2);
    for (int i = 0; i < bands + 2; ++i)
        edges[(size_t) i] = hzOfMel (lowMel + i * span / (bands + 1));

    std::vector<std::vector<MelTap>> bank ((size_t) bands);
    for (int b = 0; b < bands; ++b)
    {
        const double lo = edges[(size_t) b] * 1024.0 / kRate;
        const double c = edges[(size_t) b + 1] * 1024.0 / kRate;
        const double hi = edges[(size_t) b + 2] * 1024.0 / kRate;
        const int first = std::max (0, (int) std::floor (lo));
        const int last = std::min ((int) std::ceil (hi), 512);
        for (int k = first; k <= last; ++k)
        {
            double w;
            // The c > lo and hi > c tests avoid dividing by zero when two edges coincide. A bin
            // exactly at c gets weight 1 from the rising side.
            if (lo <= k && k <= c && c > lo)
                w = (k - lo) / (c - lo);
            else if (c < k && k <= hi && hi > c)
                w = (hi - k) / (hi - c);
            else
                continue;
            const auto wf = (float) w;
            if (wf > 0.0f)
                bank[(size_t) b].push_back ({ k, wf });
        }
    }
    return bank;
}

// Returns a cached periodic Hann window of this length, building it on first request. A reference
// stays valid only until a new length is pushed, because push_back may reallocate the list of
// windows.
const std::vector<float>& hannWindow (Tools& t, int length)
{
    for (const auto& w : t.windows)
        if ((int) w.size() == length)
            return w;
    std::vector<float> w ((size_t) length);
    for (int i = 0; i < length; ++i)
        w[(size_t) i] = 0.5f + (-0.5f) * std::cos ((float) i * 6.2831855f / (float) length);
    t.windows.push_back (std::move (w));
    return t.windows.back();
}

// Power spectrum of the Hann-windowed min(N, len) samples from start, zero-padded to the FFT size.
void power (Dsp::RealFft& fft, const float* x, int n, int start, int len, std::vector<float>& out, Tools& t)
{
    const int size = fft.n;
    // The width is len held to 1..size. A longer len is cut to the FFT size, a shorter one is
    // zero-padded, and samples outside 0..n-1 stay zero.
    const int width = std::max (1, std::min (size, len));
    const auto& window = hannWindow (t, width);
    t.frame.assign ((size_t) size, 0.0f);
    for (int i = 0; i < width; ++i)
    {
        const int at = start + i;
        if (at >= 0 && at < n)
            t.frame[(size_t) i] = window[(size_t) i] * readable (x[at]);
    }
    t.re.resize ((size_t) size / 2 + 1);
    t.im.resize ((size_t) size / 2 + 1);
    fft.forward (t.frame.data(), t.re.data(), t.im.data());
    out.resize ((size_t) size / 2 + 1);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = t.re[k] * t.re[k] + t.im[k] * t.im[k];
}

// Low-frequency pitch (32..797 Hz) of one window, with the share of the band's energy around it.
void pitchOf (const float* x, int n, int start, int len, float& hz, float& confidence, Tools& t)
{
    auto& P = t.spectrum;
    auto& Pre = t.preSpectrum;
    power (t.fft4096, x, n, start, len, P, t);
    // With len 882 and start s, the pre-onset window covers s-970 to s-89, stopping 88 samples
    // short of s.
    power (t.fft4096, x, n, start - len - 88, len, Pre, t);

    const int half = t.fft4096.n / 2;
    // Subtracts 90 % of the pre-onset power from each bin and clamps at zero, so steady background
    // tones count for little.
    for (int k = 0; k <= half; ++k)
        P[(size_t) k] = std::max (P[(size_t) k] - 0.9f * Pre[(size_t) k], 0.0f);

    double total = 0.0;
    for (int k = 1; k <= half; ++k)
        total += P[(size_t) k];

    // Searches bins ceil(30/10.77) = 3 to floor(800/10.77) = 74, about 32 to 797 Hz.
    const int kLo = (int) std::ceil (30.0 / kBinHz4096);
    const int kHi = (int) std::floor (800.0 / kBinHz4096);
    double bandSum = 0.0;
    int b = kLo;
    for (int k = kLo; k <= kHi; ++k)
    {
        bandSum += P[(size_t) k];
        if (P[(size_t) k] > P[(size_t) b])
            b = k;
    }

    hz = 0.0f;
    confidence = 0.0f;
    // Reports no pitch when the band is empty or holds under 2 % of the energy above DC. The
    // negated tests also reject NaN sums.
    if (! (bandSum > 1e-12) || ! (total > 0.0) || bandSum / total < 0.02)
        return;

    const float median = Dsp::percentile (std::vector<float> (P.begin() + kLo, P.begin() + kHi + 1), 0.5f);
    // The peak must be at least 8 times the band's median power.
    if (8.0f * std::max (1e-12f, median) > P[(size_t) b])
        return;

    // Applies parabolic interpolation to the log power of the peak and its neighbours, with the
    // offset clamped to one bin. Peak bin 20 with offset 0.3 gives 20.3 × 10.77 ≈ 218.6 Hz.
    const float lPrev = std::log (std::max (1e-20f, P[(size_t) b - 1]));
    const float lPeak = std::log (std::max (1e-20f, P[(size_t) b]));
    const float lNext = std::log (std::max (1e-20f, P[(size_t) b + 1]));
    const float den = lPrev - 2.0f * lPeak + lNext;
    float delta = std::fabs (den) > 1e-9f ? 0.5f * (lPrev - lNext) / den : 0.0f;
    delta = std::clamp (delta, -1.0f, 1.0f);
    hz = (float) (kBinHz4096 * (double) ((float) b + delta));

    // Confidence is the share of band energy within three bins of the peak. Since all powers are
    // non-negative, it never exceeds 1.
    double near = 0.0;
    for (int k = std::max (b - 3, kLo); k <= std::min (b + 3, kHi); ++k)
        near += P[(size_t) k];
    confidence = (float) (near / bandSum);
}

// One band's envelope after most of the pre-onset level is taken away, in dB below its peak.
struct Resid
{
    // Level of each frame in dB relative to peakAmp, 0 at the peak frame.
    std::vector<float> db;
    // Index of the peak frame, searched from frame 10 up to peakBound.
    int peak = 0;
    // Index of the last frame, W/44.
    int last = 0;
    float peakAmp = 1e-9f;
    float peakPow = 0.0f;
};

struct Window
{
    int start;   // onset
    int len;     // the caller's hit window, unclamped
    int L;       // hit window held to 20..250 ms
    int s0;      // first sample of the envelope window
    int W;       // samples in the envelope window
    int frames;  // envelope frames
    // Last frame the peak search may reach: the hit length in ms capped at 40, plus 11, and never
    // past the last frame.
    int peakBound;
};

Window makeWindow (int start, int len)
{
    Window w;
    w.start = start;
    w.len = len;
    w.L = std::min (std::max (len, 882), 11025);
    w.s0 = start - kPreRoll;
    w.W = w.L + kPreRoll;
    // L 882 gives W 1323 and 31 frames (0..30).
    w.frames = w.W / kFrameHop + 1;
    // For L 882 this is min(30, 20 + 11) = 30.
    w.peakBound = std::min (w.W / kFrameHop, (int) std::trunc (std::min (w.L * 1000.0 / kRate, 40.0)) + 11);
    return w;
}

// Copies the window from band, with zeros outside it. It then takes an RMS over ±halfWidth samples
// around every 44th sample and subtracts 90 % of the mean power of frames 1..8 (the pre-roll). The
// peak and dB curve therefore describe only what rose above the background.
Resid residualEnvelope (const std::vector<float>& band, const Window& w, int halfWidth)
{
    const int n = (int) band.size();
    std::vector<float> seg ((size_t) w.W, 0.0f);
    for (int i = 0; i < w.W; ++i)
    {
        const int at = w.s0 + i;
        if (at >= 0 && at < n)
            seg[(size_t) i] = band[(size_t) at];
    }

    std::vector<float> E ((size_t) w.frames, 0.0f);
    for (int j = 0; j < w.frames; ++j)
    {
        // Edge frames average over a truncated span. With halfWidth 220, frame 0 averages samples
        // 0..219 only.
        const int lo = std::max (kFrameHop * j - halfWidth, 0);
        const int hi = std::min (kFrameHop * j + halfWidth, w.W);
        if (hi <= lo)
            continue;
        double sum = 0.0;
        for (int i = lo; i < hi; ++i)
            sum += (double) seg[(size_t) i] * seg[(size_t) i];
        E[(size_t) j] = (float) std::sqrt (sum / (hi - lo));
    }

    double preSum = 0.0;
    for (int j = 1; j <= 8 && j < w.frames; ++j)
        preSum += (double) E[(size_t) j] * E[(size_t) j];
    const auto p0 = (float) (preSum * 0.125);

    std::vector<float> Rs ((size_t) w.frames);
    for (int j = 0; j < w.frames; ++j)
        Rs[(size_t) j] = std::sqrt (std::max (E[(size_t) j] * E[(size_t) j] + p0 * (-0.9f), 0.0f));

    // Frame 10 sits at sample 440 of the window, one sample before the onset, so the peak is
    // sought from the onset on.
    int p = 10;
    for (int j = 10; j <= w.peakBound && j < w.frames; ++j)
        if (Rs[(size_t) j] > Rs[(size_t) p])
            p = j;

    Resid r;
    r.peak = p;
    r.last = w.W / kFrameHop;
    r.peakAmp = std::max (1e-9f, Rs[(size_t) p]);
    r.peakPow = Rs[(size_t) p] * Rs[(size_t) p];
    r.db.resize ((size_t) w.frames);
    for (int j = 0; j < w.frames; ++j)
        r.db[(size_t) j] = 20.0f * std::log10 (std::max (1e-9f, Rs[(size_t) j]) / r.peakAmp);
    return r;
}

// Returns the frame span from the peak to the last frame, or 1 when that span is under 2, so
// slopes stay defined.
int slopeSpan (const Resid& r)
{
    return r.last - r.peak >= 2 ? r.last - r.peak : 1;
}

// Frames from the peak until the envelope falls 20 dB, or the linear extrapolation of the tail.
float decayFrames (const Resid& r)
{
    const auto& D = r.db;
    for (int j = r.peak + 1; j <= std::max (r.last, r.peak); ++j)
        if (D[(size_t) j] < -20.0f)
            return (float) (j - r.peak);
    // With no -20 dB crossing, extrapolates from the last frame's level. A tail at -10 dB 20
    // frames after the peak gives -0.5 dB per frame and 40 frames. A slope flatter than -0.02, or
    // a rising one, reports the 1000-frame cap.
    const float slope = D[(size_t) r.last] / (float) slopeSpan (r);
    return slope < -0.02f ? std::min (-20.0f / slope, 1000.0f) : 1000.0f;
}

float levelAfterPeak (const Resid& r, int offset)
{
    const auto& D = r.db;
    const int at = r.peak + offset;
    float v;
    if (at <= r.last)
        v = D[(size_t) at];
    else
        v = D[(size_t) r.last] + (float) (at - r.last) * std::min (D[(size_t) r.last] / (float) slopeSpan (r), 0.0f);
    // Returns dB/60, within -80/60..0. Past the last frame the tail slope is extended but never
    // upward.
    return v < -80.0f ? -80.0f / 60.0f : std::min (v, 0.0f) / 60.0f;
}

// Counts frames from the first frame at or above -20 dB to the first at or above -0.9 dB,
// searching from the onset frame to the peak.
float attackFrames (const Resid& r)
{
    const auto& D = r.db;
    int a = -1, c = -1;
    for (int j = 10; j <= r.peak; ++j)
    {
        if (a < 0 && D[(size_t) j] >= -20.0f)
            a = j;
        if (c < 0 && D[(size_t) j] >= -0.9f)
            c = j;
    }
    if (a < 0)
        a = 10;
    if (c < 0)
        c = r.peak;
    return (float) std::max (c - a, 0);
}

// Peaks that rise again after a dip of more than 2 dB within the first 56 ms of the window.
int reattacks (const Resid& r)
{
    const auto& D = r.db;
    const int q = r.last;
    int count = 0;
    if (q < 12)
        return 0;
    int lastIdx = -10;
    float lastVal = 0.0f;
    float runMin = 1e9f;
    // Scans frames 11 to 55 only, and j+1 never passes last, which is the final index of db. A
    // peak above -10 dB and at least 4 frames after the previous one counts once its level and the
    // previous peak's both stand over 2 dB above the lowest level since. Otherwise, a higher peak
    // only replaces the previous one.
    for (int j = 11; j < std::min (q, 56); ++j)
    {
        runMin = std::min (runMin, D[(size_t) j]);
        const bool candidate = D[(size_t) j] > D[(size_t) j - 1] && D[(size_t) j] >= D[(size_t) j + 1]
                               && D[(size_t) j] > -10.0f && j - lastIdx >= 4;
        if (! candidate)
            continue;
        if (count == 0 || std::min (D[(size_t) j], lastVal) - 2.0f > runMin)
        {
            ++count;
            runMin = 1e9f;
            lastIdx = j;
            lastVal = D[(size_t) j];
        }
        else if (D[(size_t) j] > lastVal)
        {
            lastIdx = j;
            lastVal = D[(size_t) j];
        }
    }
    return std::min (count, 10);
}

void envelopeFeatures (const Context& ctx, const Window& w, Vector& f, int& dominant)
{
    // Averaging half-widths shrink with band frequency: 220, 88 and 33 samples, about 5, 2 and
    // 0.75 ms.
    static constexpr int halfWidths[3] = { 220, 88, 33 };
    Resid res[3];
    for (int k = 0; k < 3; ++k)
        res[k] = residualEnvelope (ctx.bands[(size_t) k], w, halfWidths[k]);

    int b = 0;
    float best = -1.0f;
    float maxPow = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        // The strict comparison keeps the lowest band index on ties.
        if (res[k].peakPow > best)
        {
            best = res[k].peakPow;
            b = k;
        }
        maxPow = std::max (maxPow, res[k].peakPow);
    }
    dominant = b;
    // Slot 31 encodes the dominant band as 0, 0.5 or 1.
    f[31] = 0.5f * (float) b;

    const Resid& d = res[b];
    f[13] = std::log10 (1.0f + attackFrames (d));
    f[14] = std::log10 (1.0f + decayFrames (d));
    f[15] = levelAfterPeak (d, 30);
    f[16] = levelAfterPeak (d, 80);
    f[26] = (float) reattacks (d);

    const auto sideDecay = [&] (const Resid& r)
    {
        // A side band whose peak is below 0.3 % of the strongest band's reports 0 instead of a
        // decay.
        return (maxPow > 0.0f && r.peakPow > 0.003f * maxPow) ? std::log10 (1.0f + decayFrames (r)) : 0.0f;
    };
    f[27] = sideDecay (res[0]);
    f[28] = sideDecay (res[2]);
}

void timeDomainFeatures (const Context& ctx, const Window& w, int dominant, Vector& f)
{
    const auto& y = ctx.bands[(size_t) dominant];
    const int n = (int) y.size();
    const int s = std::max (w.start, 0);

    // Takes peak and RMS over 20 to 50 ms from the onset. The crest in dB is held to 0..30 and
    // scaled to 0..3.
    const int K = std::min (std::max (w.len, 882), 2205);
    float pk = 0.0f;
    double sum = 0.0;
    int count = 0;
    for (int i = s; i < s + K && i < n; ++i)
    {
        pk = std::max (pk, std::fabs (y[(size_t) i]));
        sum += (double) y[(size_t) i] * y[(size_t) i];
        ++count;
    }
    const float rms = count > 0 ? (float) std::sqrt (sum / count) : 0.0f;
    const float crest = 20.0f * std::log10 (std::max (1e-9f, pk)) - 20.0f * std::log10 (std::max (1e-9f, rms));
    f[17] = crest < 0.0f ? 0.0f : std::min (crest, 30.0f) / 10.0f;

    // Measures the zero-crossing rate over up to 1101 adjacent pairs, about 25 ms. Slot 5 stays 0
    // when no pair fits before the end of the signal.
    const int pairs = std::min (1101, n - 1 - s);
    if (pairs > 0)
    {
        int crossings = 0;
        for (int i = s; i < s + pairs; ++i)
            if ((y[(size_t) i] >= 0.0f) != (y[(size_t) i + 1] >= 0.0f))
                ++crossings;
        f[5] = (float) crossings / (float) pairs;
    }
}

// Average magnitude spectrum of the onset (1 to 3 frames) above 90 % of the pre-onset spectrum.
std::vector<float> onsetSpectrum (const Context& ctx, const Window& w, Tools& t)
{
    auto& P = t.spectrum;
    auto& Pre = t.preSpectrum;
    // The background frame's 1024 samples end 88 samples before the onset.
    power (t.fft1024, ctx.x, ctx.n, w.start - 1112, 1024, Pre, t);

    std::vector<double> acc (513, 0.0);
    const auto accumulate = [&] (int frameStart)
    {
        power (t.fft1024, ctx.x, ctx.n, frameStart, 1024, P, t);
        for (size_t k = 0; k < acc.size(); ++k)
            acc[k] += std::max (P[k] - 0.9f * Pre[k], 0.0f);
    };
    // Onset frames start 132 samples before the onset, then at +264 and +749. The second needs a
    // hit window above 1287 samples and the third above 1772.
    int frames = 1;
    accumulate (w.start - 132);
    if (w.len > 1287)
    {
        accumulate (w.start + 264);
        ++frames;
        if (w.len > 1772)
        {
            accumulate (w.start + 749);
            ++frames;
        }
    }

    // Averages the powers over the frames taken, then takes the square root back to magnitude.
    std::vector<float> S (acc.size());
    for (size_t k = 0; k < S.size(); ++k)
        S[k] = (float) std::sqrt (acc[k] / frames);
    return S;
}

double bandEnergy (const std::vector<float>& S, int from, int to)
{
    double e = 0.0;
    for (int k = from; k <= to; ++k)
        e += (double) S[(size_t) k] * S[(size_t) k];
    return e;
}

void spectralFeatures (const std::vector<float>& S, const Tools& t, Vector& f)
{
    double sumS = 0.0, sumKS = 0.0;
    // Centroid and spread in Hz over bins 1..512, weighted by magnitude. Both are logged with a 30
    // Hz floor, so silence gives log2(30).
    for (int k = 1; k <= 512; ++k)
    {
        sumS += S[(size_t) k];
        sumKS += (float) k * S[(size_t) k];
    }
    double centroid = 0.0, spread = 0.0;
    if (sumS > 1e-9)
    {
        centroid = sumKS * kBinHz1024 / sumS;
        double var = 0.0;
        for (int k = 1; k <= 512; ++k)
        {
            const double dev = k * kBinHz1024 - centroid;
            var += S[(size_t) k] * dev * dev;
        }
        spread = std::sqrt (var / sumS);
    }
    f[0] = (float) std::log2 (std::max (30.0, centroid));
    f[1] = (float) std::log2 (std::max (30.0, spread));

    const double eTotal = bandEnergy (S, 1, 512);
    double running = 0.0, f15 = 0.0, f85 = 0.0;
    bool have15 = false, have85 = false;
    // Finds roll-off points where cumulative power first reaches 15 % and 85 %, and the loop stops
    // at 85 %. For an all-zero spectrum both are met at bin 1 (43 Hz), since 0 ≥ 0.
    for (int k = 1; k <= 512 && ! have85; ++k)
    {
        running += (double) S[(size_t) k] * S[(size_t) k];
        if (! have15 && running >= 0.15 * eTotal)
        {
            f15 = k * kBinHz1024;
            have15 = true;
        }
        if (running >= 0.85 * eTotal)
        {
            f85 = k * kBinHz1024;
            have85 = true;
        }
    }
    f[2] = (float) std::log2 (std::max (43.0, f85));
    f[3] = (float) std::log2 (std::max (43.0, f15));

    double logSum = 0.0, linSum = 0.0;
    for (int k = 2; k <= 370; ++k)
    {
        const double p = (double) S[(size_t) k] * S[(size_t) k] + 1e-12;
        logSum += std::log (p);
        linSum += p;
    }
    // Spectral flatness over the 369 bins 2..370: log10 of the geometric over the arithmetic mean
    // power. It is 0 for a flat spectrum and negative otherwise, and the 1e-12 keeps each log
    // finite.
    f[4] = (float) std::log10 (std::exp (logSum / 369.0) / (linSum / 369.0));

    // Seven contiguous bin ranges feed slots 6..12, each as log10 of its energy share plus 0.002.
    // Bins above 463 are left out.
    static constexpr int shareRanges[7][2] = { { 1, 1 }, { 2, 5 }, { 6, 17 }, { 18, 45 },
                                               { 46, 115 }, { 116, 231 }, { 232, 463 } };
    double energies[7];
    double T = 1e-12;
    for (int i = 0; i < 7; ++i)
    {
        energies[i] = bandEnergy (S, shareRanges[i][0], shareRanges[i][1]);
        T += energies[i];
    }
    for (int i = 0; i < 7; ++i)
        f[(size_t) (6 + i)] = (float) std::log10 (energies[i] / T + 0.002);

    const int bands = t.melBands;
    std::vector<float> logMel ((size_t) bands);
    for (int b = 0; b < bands; ++b)
    {
        float e = 0.0f;
        for (const auto& tap : t.mel[(size_t) b])
            e += S[(size_t) tap.bin] * S[(size_t) tap.bin] * tap.weight;
        logMel[(size_t) b] = std::log (e + 1e-6f);
    }
    // Writes DCT-II coefficients 1..6 of the log mel energies, divided by 10, into slots 18..23.
    // Coefficient 0, the overall level, is skipped.
    for (int c = 1; c <= 6; ++c)
    {
        double C = 0.0;
        for (int b = 0; b < bands; ++b)
            C += (double) logMel[(size_t) b] * std::cos (kPi * c * (b + 0.5) / bands);
        f[(size_t) (17 + c)] = (float) C / 10.0f;
    }

    // Peakiness over bins 46..370, about 2 to 16 kHz: peak power over mean power in dB, divided by
    // 10, goes into slot 30. The slot stays 0 when the range is silent.
    double largest = 0.0, sum = 0.0;
    for (int k = 46; k <= 370; ++k)
    {
        const double p = (double) S[(size_t) k] * S[(size_t) k];
        largest = std::max (largest, p);
        sum += p;
    }
    if (sum > 1e-12)
        f[30] = (float) (10.0 * std::log10 (largest / (sum / 325.0))) / 10.0f;
}

// Prefers the body's pitch (40 to 80 ms) to the attack's (1 to 21 ms); the glide compares them.
void pitchFeatures (const Context& ctx, const Window& w, Tools& t, Vector& f)
{
    float hz0 = 0.0f, conf0 = 0.0f, hz1 = 0.0f, conf1 = 0.0f;
    pitchOf (ctx.x, ctx.n, w.start + 44, 882, hz0, conf0, t);
    // The body window covers samples 1764..3527 after the onset and runs only for hits of at least
    // 2647 samples.
    const bool haveBody = w.len >= 2647;
    if (haveBody)
        pitchOf (ctx.x, ctx.n, w.start + 1764, 1764, hz1, conf1, t);

    const bool valid0 = conf0 > 0.2f && hz0 > 0.0f;
    // With a confident body, slot 24 is log2 of the body pitch and slot 25 the larger confidence.
    // Slot 29 is the glide log2(attack/body), clamped to -1..4, so an attack at 200 Hz over a body
    // at 100 Hz gives 1.
    if (haveBody && conf1 > 0.2f)
    {
        const float pitch = hz1 > 0.0f ? hz1 : (valid0 ? hz0 : 0.0f);
        f[24] = pitch > 0.0f ? std::log2 (pitch) : 0.0f;
        const float c0 = valid0 ? conf0 : 0.0f;
        if (hz1 > 0.0f)
        {
            f[25] = std::max (conf1, c0);
            f[29] = valid0 ? std::clamp (std::log2 (hz0 / hz1), -1.0f, 4.0f) : 0.0f;
        }
        else
        {
            f[25] = std::max (0.0f, c0);
            f[29] = 0.0f;
        }
    }
    else
    {
        f[24] = valid0 ? std::log2 (hz0) : 0.0f;
        f[25] = valid0 ? conf0 : 0.0f;
        f[29] = 0.0f;
    }
}

// RMS of sanitised samples over [from, to), and 0 for an empty or inverted range.
float rmsOver (const float* x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
    {
        const float v = readable (x[i]);
        sum += (double) v * v;
    }
    return to > from ? (float) std::sqrt (sum / (to - from)) : 0.0f;
}

// Floors at 1e-9, so silence reads -180 dB.
float toDb (float amplitude)
{
    return 20.0f * std::log10 (std::max (1e-9f, amplitude));
}

} // namespace

// A null pointer or negative count gives an empty context. bands are filtered from a sanitised
// copy, while x keeps pointing at the caller's raw samples, which must outlive the context.
Context::Context (const float* samples, int count)
    : x (samples), n (samples != nullptr ? std::max (count, 0) : 0)
{
    std::vector<float> clean ((size_t) n);
    for (int i = 0; i < n; ++i)
        clean[(size_t) i] = readable (x[i]);
    bands = Dsp::bandpassZeroPhase3 (clean, { { { 30.0, 300.0 }, { 300.0, 3000.0 }, { 3000.0, 16000.0 } } });
}

Tools::Tools() : mel (makeMelBank (melBands))
{
}

Tools& tools()
{
    // Each thread has its own Tools, so extractions on different threads share no scratch.
    thread_local Tools instance;
    return instance;
}

const std::array<float, kNumFeatures>& weights()
{
    static const std::array<float, kNumFeatures> table {
        1.3f, 0.8f, 1.0f, 1.0f, 1.0f, 0.6f,
        0.55f, 0.55f, 0.55f, 0.55f, 0.55f, 0.55f, 0.55f,
        1.0f, 1.4f, 1.0f, 1.0f, 0.7f,
        0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
        1.4f, 1.15f, 1.2f, 1.2f, 1.1f, 1.3f, 0.8f, 0.8f
    };
    return table;
}

Vector extract (const Context& ctx, int start, int len)
{
    // Clamping keeps start plus or minus every offset used below inside int. Such far positions
    // only read zeros.
    start = std::clamp (start, -kMaxPosition, kMaxPosition);
    len = std::clamp (len, -kMaxPosition, kMaxPosition);

    Vector f {};
    Tools& t = tools();
    const Window w = makeWindow (start, len);

    int dominant = 0;
    // envelopeFeatures must run first, since it picks the dominant band that timeDomainFeatures
    // reads. onsetSpectrum returns its own vector, so pitchFeatures reusing t.spectrum afterwards
    // does not disturb it.
    envelopeFeatures (ctx, w, f, dominant);
    timeDomainFeatures (ctx, w, dominant, f);
    spectralFeatures (onsetSpectrum (ctx, w, t), t, f);
    pitchFeatures (ctx, w, t, f);

    // Finite input gives finite slots; this only catches what a future change might let through,
    // since nothing downstream (sorting, the classifier) tolerates NaN.
    for (auto& v : f)
        if (! std::isfinite (v))
            v = 0.0f;
    return f;
}

Vector extract (const float* x, int n, int start, int len)
{
    // Builds a temporary Context, so the three band filters run over the whole signal on every
    // call. The Context overload filters once for many onsets.
    return extract (Context (x, n), start, len);
}

// Peak runs from 1 ms before to 20 ms after the onset, body RMS over the 30 ms from the onset, and
// pre-onset RMS from 30 ms to 3 ms before it. Ranges are cut to the signal, and an empty one reads
// -180 dB.
Levels measure (const float* x, int n, int start)
{
    if (x == nullptr)
        n = 0;
    n = std::max (n, 0);
    start = std::clamp (start, -kMaxPosition, kMaxPosition);

    float peak = 0.0f;
    for (int i = std::max (start - 44, 0); i < std::min (start + 882, n); ++i)
        peak = std::max (peak, std::fabs (readable (x[i])));

    Levels l;
    l.peakDb = toDb (peak);
    l.bodyDb = toDb (rmsOver (x, std::max (start, 0), std::min (start + 1323, n)));
    l.preDb = toDb (rmsOver (x, std::max (start - 1323, 0), std::min (start - 132, n)));
    return l;
}

} // namespace Features
