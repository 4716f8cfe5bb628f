/*
 * Finds onset events in a mono signal. detect takes a magnitude STFT and computes a log-spectral
 * flux envelope for each of three fixed bin bands, mixing a frequency-weighted energy rise into
 * the high band. It scales each active band by its typical peak and sums the bands into the result
 * envelope. Peaks picked per band become raw candidates. Their times are moved onto the start of
 * the rise in that band's decimated RMS curve, then they are grouped within 25 ms and folded into
 * preceding events. A band whose flux never exceeds a fixed level is ignored throughout.
 */
#include "analysis/Onset.h"
#include "analysis/OnsetSteps.h"

#include "analysis/Dsp.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Onset
{
using namespace detail;

namespace
{
constexpr int kWindow = 1024;
constexpr int kHop = 256;
// Inputs shorter than this return an empty result with frameRate 0.
constexpr int kMinSamples = 2048;

// Refinement works on RMS curves decimated by 16 (2756.25 values per second).
constexpr int kDecimation = 16;
constexpr int kRmsHalfWindow = 32;
constexpr int kSearchBefore = 72;   // 26 ms
constexpr int kSearchAfter = 22;    // 8 ms
constexpr double kRefractory = 0.012;
constexpr float kRiseStart = 0.18f;

// A band whose raw flux never exceeds this counts as silent: it gets no envelope share, no peaks
// and no RMS curve.
constexpr float kActiveFlux = 0.06f;
constexpr int kMeanRadius = 40;
constexpr float kMeanFactor = 1.35f;
constexpr int kPeakRadius = 2;
constexpr double kDecayTime = 0.06;

constexpr double kGroupWindow = 0.025;
constexpr double kFoldWindow = 0.05;

struct Band
{
    int firstBin, lastBin;
    double lowHz, highHz;
};

// Each band gives an inclusive range of STFT bins for its flux and a pass band in Hz for its RMS
// curve.
constexpr std::array<Band, kNumBands> kBands { { { 1, 4, 30.0, 250.0 },
                                                { 5, 68, 250.0, 3000.0 },
                                                { 69, 370, 3000.0, 16000.0 } } };

// Log-compressed magnitudes, frame-major like the spectrogram.
std::vector<float> logMagnitudes (const Dsp::Spectrogram& s)
{
    std::vector<float> l (s.mag.size());
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = std::log1p (s.mag[i] * 1000.0f * (1.0f / 256.0f));
    return l;
}

// Mean positive rise of each bin against the loudest neighbouring bin two frames earlier.
std::vector<float> bandFlux (const std::vector<float>& logMag, int frames, int bins, const Band& band)
{
    const int width = band.lastBin - band.firstBin + 1;
    std::vector<float> flux ((size_t) frames, 0.0f);

    for (int t = 0; t < frames; ++t)
    {
        const float* now = logMag.data() + (size_t) t * (size_t) bins;
        // Comparing against the loudest of three neighbouring bins two frames earlier ignores
        // small shifts in frequency. The first two frames have no reference and count their full
        // level. Bin k - 1 exists because every band starts at bin 1.
        const float* before = t >= 2 ? logMag.data() + (size_t) (t - 2) * (size_t) bins : nullptr;
        float sum = 0.0f;

        for (int k = band.firstBin; k <= band.lastBin; ++k)
        {
            float rise = now[k];
            if (before != nullptr)
                rise -= std::max ({ before[k - 1], before[k], before[k + 1] });
            sum += std::max (rise, 0.0f);
        }

        flux[(size_t) t] = sum / (float) width;
    }
    return flux;
}

// Frame-to-frame rise of the square root of the frequency-weighted high-band energy.
std::vector<float> highFrequencyRise (const Dsp::Spectrogram& s, const Band& band)
{
    std::vector<float> rise ((size_t) s.frames, 0.0f);
    float previous = 0.0f;

    for (int t = 0; t < s.frames; ++t)
    {
        const float* mag = s.mag.data() + (size_t) t * (size_t) s.bins;
        float hfc = 0.0f;
        for (int k = band.firstBin; k <= band.lastBin; ++k)
        {
            const float q = mag[k] / 256.0f;
            // Weighting by bin index favours the upper bins of the band. Frame 0 has no
            // predecessor and gets no rise.
            hfc += (float) k * (q * q);
        }

        const float root = std::sqrt (hfc);
        if (t > 0)
            rise[(size_t) t] = std::max (0.0f, root - previous);
        previous = root;
    }
    return rise;
}

// Typical peak height of an envelope: the median of its clear local peaks.
float envelopeScale (const std::vector<float>& v)
{
    const float m = v.empty() ? 0.0f : *std::max_element (v.begin(), v.end());
    if (v.size() < 3)
        return std::max (m, 1e-9f);

    std::vector<float> peaks;
    for (size_t i = 1; i + 1 < v.size(); ++i)
        if (v[i] > v[i - 1] && v[i] >= v[i + 1] && v[i] > 0.25f * m)
            peaks.push_back (v[i]);

    if (peaks.empty())
        return std::max (m, 1e-9f);
    return std::max (Dsp::percentile (std::move (peaks), 0.5f), 1e-9f);
}

// Mean over an 81-frame window, shortened at the ends.
std::vector<float> localMean (const std::vector<float>& e)
{
    const int count = (int) e.size();
    std::vector<double> cumulative ((size_t) count + 1, 0.0);
    for (int i = 0; i < count; ++i)
        cumulative[(size_t) i + 1] = cumulative[(size_t) i] + (double) e[(size_t) i];

    std::vector<float> mean ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        // Cumulative sums give each mean in constant time. At i = 0 the window covers frames 0 to
        // 40, which is 41 frames.
        const int lo = std::max (0, i - kMeanRadius), hi = std::min (i + kMeanRadius, count - 1);
        mean[(size_t) i] = (float) ((cumulative[(size_t) hi + 1] - cumulative[(size_t) lo]) / (double) (hi - lo + 1));
    }
    return mean;
}

void sortByTime (std::vector<Raw>& raw)
{
    std::stable_sort (raw.begin(), raw.end(), [] (const Raw& a, const Raw& b) { return a.time < b.time; });
}

} // namespace

namespace detail
{

float thresholdFloor (float sensitivity)
{
    // The default sensitivity of 0.6 gives a floor of 0.42 - 0.192 = 0.228. A sensitivity of 1 or
    // more gives 0.10, and one below 0 gives 0.42.
    return sensitivity < 0.0f ? 0.42f : 0.42f - 0.32f * std::min (sensitivity, 1.0f);
}

int minGapFrames (float minGapMs)
{
    // At 44100 / 256, about 172.27 frames per second, the default 40 ms is 6.89 frames, rounded to
    // 7. The result is never below 2.
    return (int) std::max (2L, std::lround ((double) minGapMs * 0.001 * kFrameRate));
}

std::vector<Peak> pickPeaks (const std::vector<float>& e, float floor, int minGap)
{
    const int count = (int) e.size();
    const auto mean = localMean (e);

    std::vector<Peak> accepted;
    for (int i = 0; i < count; ++i)
    {
        const float value = e[(size_t) i];
        // A peak must reach both 1.35 times its 81-frame local mean and the sensitivity floor.
        if (value < std::max (kMeanFactor * mean[(size_t) i], floor))
            continue;

        bool isMax = true;
        for (int j = std::max (0, i - kPeakRadius); j <= std::min (i + kPeakRadius, count - 1); ++j)
            isMax = isMax && e[(size_t) j] <= value;
        if (! isMax)
            continue;

        if (accepted.empty())
        {
            accepted.push_back ({ i, value });
            continue;
        }

        Peak& last = accepted.back();
        const int distance = i - last.frame;
        // Within the minimum gap, a louder peak replaces the last accepted one, so a cluster keeps
        // only its maximum.
        if (distance < minGap)
        {
            if (value > last.value)
                last = { i, value };
        }
        else
        {
            // Beyond the gap, a peak must reach half of the previous peak decayed over the
            // distance. At 10 frames (about 58 ms) the decay factor is 0.38, so the new peak needs
            // at least 0.19 times the previous value.
            const auto decay = (float) std::exp (-((double) distance / kFrameRate) / kDecayTime);
            if (value >= decay * 0.5f * last.value)
                accepted.push_back ({ i, value });
        }
    }
    return accepted;
}

std::vector<float> rmsCurve (const std::vector<float>& x)
{
    const int count = (int) x.size();
    const int last = count / kDecimation;
    std::vector<float> r ((size_t) last + 1);

    for (int j = 0; j <= last; ++j)
    {
        const int a = std::max (0, kDecimation * j - kRmsHalfWindow);
        // Each value is the RMS of up to 64 samples around sample 16 j, cut at both ends. With 100
        // samples there are 7 values: the first covers samples 0 to 31 and the last covers 64 to
        // 99.
        const int b = std::min (kDecimation * j + kRmsHalfWindow, count) - 1;
        double sum = 0.0;
        for (int i = a; i <= b; ++i)
            sum += (double) x[(size_t) i] * (double) x[(size_t) i];
        r[(size_t) j] = b >= a ? (float) std::sqrt (sum / (double) (b - a + 1)) : 0.0f;
    }
    return r;
}

// Moves a candidate from its spectral frame onto the start of its rise in the band's RMS curve.
double refinedTime (const std::vector<float>& rms, double time, double lastOnset)
{
    const int m = (int) rms.size() - 1;
    const int c = (int) std::clamp (std::lround (time * kRmsRate), 0L, (long) m);
    // The search spans 26 ms before and 8 ms after the frame time, clamped to the ends of the
    // curve.
    const int from = std::max (0, c - kSearchBefore), to = std::min (c + kSearchAfter, m);

    int p = from;
    for (int j = from + 1; j <= to; ++j)
        if (rms[(size_t) j] > rms[(size_t) p])
            p = j;

    const float peak = rms[(size_t) p];
    // A silent window has no rise to find, so the frame time is kept.
    if (peak <= 1e-7f)
        return time;

    // The rise may not start earlier than 12 ms after the band's previous refined onset. That
    // onset is the candidate's own time when it lies before this limit.
    const int lo = (int) std::max (0L, std::lround ((lastOnset + kRefractory) * kRmsRate));
    if (p <= lo)
        return p / kRmsRate;

    // Walks back from the peak to the last value at or below 18 % of it, which marks the start of
    // the rise.
    for (int j = p; j > lo; --j)
        if (rms[(size_t) j] <= kRiseStart * peak)
            return j / kRmsRate;

    if (lastOnset <= kNoEarlierOnset)
        return lo / kRmsRate;   // nothing before it: the rise starts with the signal

    // Under the tail of a louder hit the curve never falls that far: the rise starts at the valley
    // between the two. Stopping at the limit instead would pin a soft hit 12 ms after the previous
    // onset, where grouping swallows it.
    int valley = p;
    while (valley > lo && rms[(size_t) valley - 1] <= rms[(size_t) valley])
        --valley;
    return valley / kRmsRate;
}

// Candidates within 25 ms of a group's first one form one event; its time is the strongest
// member's (the earliest of equals), each band slot keeps that band's strongest member.
std::vector<Event> groupCandidates (const std::vector<Raw>& raw)
{
    std::vector<Event> events;
    for (size_t i = 0; i < raw.size();)
    {
        const double t0 = raw[i].time;
        Event e;
        bool first = true;
        // The window is measured from the group's first candidate, not chained. Candidates at 0,
        // 20 and 30 ms give two events, and the one at 30 ms starts the second.
        for (; i < raw.size() && raw[i].time - t0 <= kGroupWindow; ++i)
        {
            const Raw& r = raw[i];
            float& slot = e.bandStrength[r.band];
            if (slot == 0.0f || slot < r.strength)
            {
                slot = r.strength;
                e.bandTime[r.band] = r.time;
            }
            // The strict comparison keeps the earliest of equally strong candidates. This relies
            // on raw being sorted by time.
            if (first || r.strength > e.strength)
            {
                e.time = r.time;
                e.strength = r.strength;
                first = false;
            }
        }
        events.push_back (e);
    }
    return events;
}

// A weaker event without low content shortly after an event with mid or high content is its
// flam or ring-out: fold it in.
std::vector<Event> foldEvents (const std::vector<Event>& events)
{
    std::vector<Event> accepted;
    for (const auto& e : events)
    {
        if (! accepted.empty())
        {
            Event& a = accepted.back();
            // The comparison is with the last accepted event, which may already hold earlier
            // folds, and uses that event's time, which is its strongest member's. Only the mid and
            // high slots are merged; the folded event's own time and overall strength are dropped.
            const bool fold = e.bandStrength[0] == 0.0f
                              && (a.bandStrength[1] > 0.0f || a.bandStrength[2] > 0.0f)
                              && e.time - a.time < kFoldWindow
                              && a.strength > e.strength;
            if (fold)
            {
                for (int b = 1; b < kNumBands; ++b)
                    if (e.bandStrength[b] > a.bandStrength[b])
                    {
                        a.bandStrength[b] = e.bandStrength[b];
                        a.bandTime[b] = e.bandTime[b];
                    }
                continue;
            }
        }
        accepted.push_back (e);
    }
    return accepted;
}

} // namespace detail

Result detect (const float* samples, int count, const Params& params)
{
    Result result;
    if (samples == nullptr || count < kMinSamples)
        return result;

    Dsp::Spectrogram spectrogram;
    Dsp::stft (samples, count, kWindow, kHop, spectrogram);
    result.frameRate = kFrameRate;
    const int frames = spectrogram.frames;

    const auto logMag = logMagnitudes (spectrogram);
    std::array<std::vector<float>, kNumBands> env;
    std::array<bool, kNumBands> active {};
    for (int b = 0; b < kNumBands; ++b)
    {
        env[(size_t) b] = bandFlux (logMag, frames, spectrogram.bins, kBands[(size_t) b]);
        // Activity is judged on the unscaled flux, before any normalisation.
        active[(size_t) b] = *std::max_element (env[(size_t) b].begin(), env[(size_t) b].end()) > kActiveFlux;
    }

    // Each band is judged against its own typical peak; the high band also listens to the
    // rise of its frequency-weighted energy, which catches soft, bright transients.
    const auto hfcRise = highFrequencyRise (spectrogram, kBands[2]);
    if (active[2])
    {
        const float sH = envelopeScale (env[2]), sR = envelopeScale (hfcRise);
        for (int t = 0; t < frames; ++t)
            env[2][(size_t) t] = 0.75f * env[2][(size_t) t] / sH + 0.25f * hfcRise[(size_t) t] / sR;
    }
    for (int b = 0; b < 2; ++b)
        if (active[(size_t) b])
        {
            const float scale = envelopeScale (env[(size_t) b]);
            for (auto& v : env[(size_t) b])
                v /= scale;
        }

    result.envelope.assign ((size_t) frames, 0.0f);
    for (int b = 0; b < kNumBands; ++b)
        if (active[(size_t) b])
            for (int t = 0; t < frames; ++t)
                result.envelope[(size_t) t] += env[(size_t) b][(size_t) t];

    const float floor = thresholdFloor (params.sensitivity);
    const int minGap = minGapFrames (params.minGapMs);

    std::vector<Raw> raw;
    for (int b = 0; b < kNumBands; ++b)
        if (active[(size_t) b])
            for (const auto& p : pickPeaks (env[(size_t) b], floor, minGap))
                raw.push_back ({ p.frame / kFrameRate, b, p.value });

    if (raw.empty())
        return result;

    const std::vector<float> signal (samples, samples + count);
    std::array<std::vector<float>, kNumBands> rms;
    for (int b = 0; b < kNumBands; ++b)
        if (active[(size_t) b])
            rms[(size_t) b] = rmsCurve (Dsp::bandpassZeroPhase (signal, kBands[(size_t) b].lowHz,
                                                                kBands[(size_t) b].highHz, 44100.0));

    // Refinement must visit each band's candidates in time order, because each one uses the band's
    // previous refined onset as a limit.
    sortByTime (raw);
    std::array<double, kNumBands> lastOnset;
    lastOnset.fill (kNoEarlierOnset);
    for (auto& r : raw)
    {
        r.time = refinedTime (rms[(size_t) r.band], r.time, lastOnset[(size_t) r.band]);
        lastOnset[(size_t) r.band] = r.time;
    }
    // Refined times can carry candidates past one another, so they are sorted again before
    // grouping.
    sortByTime (raw);

    result.events = foldEvents (groupCandidates (raw));
    return result;
}

} // namespace Onset
