/*
 * Estimates a loop's tempo and length in beats from an onset result. Caller hints win outright
 * with full confidence. Otherwise searchTempo scores autocorrelation lags of the onset envelope
 * under a preference for tempi near 115 BPM. estimateTempo then fits the span from the first to
 * the last event onto a grid of common loop lengths and scales the confidence by how much of that
 * length the events cover.
 */
#include "analysis/Onset.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Onset
{
namespace
{
constexpr double kDefaultBpm = 120.0;
constexpr double kDefaultBeats = 4.0;
constexpr int kMinFrames = 65;
constexpr double kSlowestBpm = 55.0;
constexpr double kFastestBpm = 200.0;
constexpr double kPreferredBpm = 115.0;
constexpr double kPreferenceWidthOctaves = 0.55;
constexpr double kParabolaGuard = 1e-12;
constexpr std::array<double, 10> kLoopGrid { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64 };
constexpr double kGridTolerance = 1.04;
constexpr double kGridMinBpm = 55.0;
constexpr double kGridMaxBpm = 210.0;

// Length in beats rounded to the nearest quarter beat, at least one beat.
double quarterBeats (double duration, double bpm)
{
    // Example: 2 s at 120 BPM gives 2 * 120 / 60 * 4 = 16 quarters, so 4 beats.
    return std::max (1.0, std::round (duration * bpm / 60.0 * 4.0) * 0.25);
}

// Normalised autocorrelation of a mean-removed envelope.
struct Autocorrelation
{
    explicit Autocorrelation (const std::vector<float>& envelope)
    {
        double sum = 0.0;
        for (float v : envelope)
            sum += (double) v;
        // The envelope is never empty here, because searchTempo builds this only with at least
        // kMinFrames frames.
        const auto mean = (float) (sum / (double) envelope.size());

        c.reserve (envelope.size());
        for (float v : envelope)
            c.push_back (v - mean);
        for (float v : c)
            energy += (double) v * (double) v;
    }

    double at (int lag) const
    {
        const int n = (int) c.size();
        double s = 0.0;
        for (int i = 0; i < n - lag; ++i)
            s += (double) c[(size_t) i] * (double) c[(size_t) (i + lag)];
        // The mean lagged product divided by the variance energy / n. Flooring the energy at 1
        // keeps a near-silent envelope from producing huge scores.
        return s / ((double) (n - lag) * std::max (energy, 1.0) / (double) n);
    }

    std::vector<float> c;
    double energy = 0.0;
};

struct TempoSearch
{
    double bpm = kDefaultBpm;
    double confidence = 0.0;   // before the loop-length coverage is taken into account
};

// Autocorrelation peak weighted by a preference for tempi near 115 BPM, refined by a parabola.
TempoSearch searchTempo (const Result& onsets)
{
    const int n = (int) onsets.envelope.size();
    const double fr = onsets.frameRate;
    // Too few frames or no frame rate gives the default 120 BPM with confidence 0.
    if (n < kMinFrames || fr <= 0.0)
        return {};

    const Autocorrelation ac (onsets.envelope);
    // At 44100 / 256 ≈ 172.27 frames per second, minLag = 51 and maxLag = min (n / 2, 187).
    const int minLag = (int) (60.0 * fr / kFastestBpm);
    const int maxLag = std::min (n / 2, (int) (60.0 * fr / kSlowestBpm));

    int best = minLag;
    double searchScore = -2.0;
    if (maxLag >= minLag)
    {
        double bestScore = -1.0;
        for (int lag = minLag; lag <= maxLag; ++lag)
        {
            const double bpm = 60.0 * fr / lag;
            // A Gaussian weight in log tempo. At 57.5 BPM, one octave below 115, octaves = 1.82
            // and the weight is about 0.19.
            const double octaves = std::log2 (bpm / kPreferredBpm) / kPreferenceWidthOctaves;
            const double score = ac.at (lag) * std::exp (-0.5 * octaves * octaves);
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
        // With an empty lag range, searchScore stays -2 and clamps to confidence 0. Otherwise
        // confidence reaches 1 at a weighted score of 0.5.
        searchScore = 2.0 * bestScore;
    }

    double lag = best;
    // Parabolic refinement runs only when both neighbours lie inside the searched range. The
    // offset is clamped to half a lag.
    if (best > minLag && best < maxLag)
    {
        const double a = ac.at (best - 1), m = ac.at (best), z = ac.at (best + 1);
        const double d = a - 2.0 * m + z;
        if (std::abs (d) > kParabolaGuard)
            lag += std::clamp (0.5 * (a - z) / d, -0.5, 0.5);
    }

    return { 60.0 * fr / lag, std::clamp (searchScore, 0.0, 1.0) };
}

} // namespace

TempoEstimate estimateTempo (const Result& onsets, double duration, double bpmHint, double beatsHint)
{
    TempoEstimate out;
    if (! (duration > 0.0))
        return out;

    // Any hint overrides the search. The missing one of bpm and loopBeats is derived from the
    // duration.
    if (bpmHint > 0.0 || beatsHint > 0.0)
    {
        out.confidence = 1.0;
        if (bpmHint > 0.0 && beatsHint > 0.0)
        {
            out.bpm = bpmHint;
            out.loopBeats = beatsHint;
        }
        else if (beatsHint > 0.0)
        {
            out.loopBeats = beatsHint;
            // Example: 8 beats in 4 s gives 120 BPM.
            out.bpm = beatsHint * 60.0 / duration;
        }
        else
        {
            out.bpm = bpmHint;
            out.loopBeats = quarterBeats (duration, bpmHint);
        }
        return out;
    }

    const auto search = searchTempo (onsets);
    out.bpm = search.bpm;

    const double beat = out.bpm > 1.0 ? 60.0 / out.bpm : 0.5;
    const auto& events = onsets.events;
    const double span = events.size() >= 2 ? events.back().time - events.front().time : 0.0;

    const bool onGrid = out.bpm >= kGridMinBpm && out.bpm <= kGridMaxBpm
                        && span <= kLoopGrid.back() * beat * kGridTolerance;
    if (onGrid)
    {
        // Example: at 120 BPM a beat is 0.5 s and a 3.7 s span skips 4 beats (limit 2.08 s) but
        // fits 8 beats (limit 4.16 s), so g = 8.
        double g = kLoopGrid.back();
        for (double beats : kLoopGrid)
            if (span <= beats * beat * kGridTolerance)
            {
                g = beats;
                break;
            }
        // The loop is never shorter than the whole duration in beats.
        out.loopBeats = std::max (duration * out.bpm / 60.0, g);
        // Continuing the example, coverage is 3.7 / 4 = 0.925 and the factor is 0.955. Fewer than
        // two events count as half coverage.
        const double coverage = span > 0.0 ? std::min (1.0, span / (beat * g)) : 0.5;
        out.confidence = search.confidence * (0.4 + 0.6 * coverage);
    }
    else
    {
        out.loopBeats = quarterBeats (duration, out.bpm);
        // A tempo outside the grid's range, or a span longer than 64 beats, halves the confidence.
        out.confidence = search.confidence * 0.5;
    }
    out.confidence = std::clamp (out.confidence, 0.0, 1.0);
    return out;
}

} // namespace Onset
