/*
 * Stores labelled feature vectors and assigns a lane to a new vector by a weighted
 * nearest-neighbour vote. Examples go in through add; fit then computes the per-slot mean and
 * inverse deviation, normalises every stored vector and takes the median nearest-neighbour
 * distance of a sample as the distance scale. Until a fit, classify gives every query the neutral
 * prediction. After a fit, addExemplar extends the set without changing the statistics or the
 * scale. classify normalises the query the same way, lets the seven nearest items vote, and turns
 * the votes into probabilities, novelty and confidence.
 */
#include "analysis/KnnClassifier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{

constexpr int kNeighbours = 7;
// Up to this many items are drawn, with replacement, for the distance scale, which caps fit at 300
// times n distance computations.
constexpr int kScaleSamples = 300;
// A fixed seed, so the same items always give the same sampled indices and the same distance
// scale.
constexpr std::uint64_t kFitSeed = 0xAF63B10617FC3F27ull;

bool allFinite (const Features::Vector& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}

bool storable (const Features::Vector& features, Inst cls, float weight)
{
    return allFinite (features) && std::isfinite (weight) && cls >= 0 && cls < kNumInst;
}

// A non-finite distance counts as infinitely far, so ordering stays well defined.
float distance (const Features::Vector& a, const Features::Vector& b)
{
    float sum = 0.0f;
    for (int i = 0; i < Features::kNumFeatures; ++i)
    {
        const float d = a[(size_t) i] - b[(size_t) i];
        sum += d * d;
    }
    const float d = std::sqrt (sum);
    return std::isnan (d) ? std::numeric_limits<float>::infinity() : d;
}

const Features::Vector& weightRoots()
{
    // Scaling each standardised slot by the root of its weight makes the squared distance weigh
    // that slot's squared difference by the weight itself. Computed once, on first use.
    static const Features::Vector roots = []
    {
        Features::Vector r {};
        const auto& w = Features::weights();
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = std::sqrt (w[i]);
        return r;
    }();
    return roots;
}

Inst laneAt (int index)
{
    return static_cast<Inst> (index);
}

} // namespace

Features::Vector KnnClassifier::normalise (const Features::Vector& f) const
{
    const auto& roots = weightRoots();
    Features::Vector z {};
    for (size_t i = 0; i < z.size(); ++i)
        z[i] = ((f[i] - mean[i]) * invStd[i]) * roots[i];
    return z;
}

void KnnClassifier::add (const Features::Vector& features, Inst cls, float weight)
{
    if (! storable (features, cls, weight))
        return;
    items.push_back ({ {}, features, cls, weight });
    fitted = false;
}

void KnnClassifier::addExemplar (const Features::Vector& features, Inst cls, float weight)
{
    if (! fitted)
    {
        add (features, cls, weight);
        return;
    }
    if (storable (features, cls, weight))
        items.push_back ({ normalise (features), features, cls, weight });
}

void KnnClassifier::fit()
{
    if (items.empty())
        return;

    const auto count = (double) items.size();
    for (size_t i = 0; i < mean.size(); ++i)
    {
        double sum = 0.0;
        for (const auto& item : items)
            sum += item.raw[i];
        const double m = sum / count;
        double var = 0.0;
        for (const auto& item : items)
            var += ((double) item.raw[i] - m) * ((double) item.raw[i] - m);
        var /= count;
        mean[i] = (float) m;
        // This is the population variance. The deviation is floored at 0.001, so a slot that is
        // constant across all items gets an inverse of 1000 instead of a division by zero.
        invStd[i] = 1.0f / std::max ((float) std::sqrt (var), 0.001f);
    }
    for (auto& item : items)
        item.normalised = normalise (item.raw);

    // The typical nearest-neighbour distance, from a fixed sample of items rather than all pairs.
    Dsp::Rng rng (kFitSeed);
    const int n = (int) items.size();
    const int samples = std::min (n, kScaleSamples);
    std::vector<float> nearest;
    nearest.reserve ((size_t) samples);
    for (int s = 0; s < samples; ++s)
    {
        // With a single item, index 0 has nothing to compare with, so its distance stays 1e9 and
        // becomes the scale.
        const int i = n >= 2 ? (int) (rng.nextU32() % (std::uint32_t) n) : 0;
        float d = 1e9f;
        for (int j = 0; j < n; ++j)
            if (j != i)
                d = std::min (d, distance (items[(size_t) i].normalised, items[(size_t) j].normalised));
        nearest.push_back (d);
    }
    distScale = std::max (Dsp::percentile (std::move (nearest), 0.5f), 0.05f);
    fitted = true;
}

KnnClassifier::Prediction KnnClassifier::classify (const Features::Vector& features, int) const
{
    Prediction p;
    if (! fitted || items.empty() || ! allFinite (features))
        return p;

    const auto q = normalise (features);
    std::vector<std::pair<float, int>> pairs (items.size());
    for (size_t j = 0; j < items.size(); ++j)
        pairs[j] = { distance (q, items[j].normalised), (int) j };

    const auto k = std::min (pairs.size(), (size_t) kNeighbours);
    std::partial_sort (pairs.begin(), pairs.begin() + (std::ptrdiff_t) k, pairs.end());

    double total = 0.0;
    for (size_t r = 0; r < k; ++r)
    {
        const auto& item = items[(size_t) pairs[r].second];
        // The 0.15 * distScale term keeps an exact match from casting an infinite vote. With
        // distScale 1, an item of weight 1 at distance 0 adds 6.67, and one at distance 1 adds
        // 0.87.
        const double v = (double) item.weight / ((double) pairs[r].first + 0.15 * (double) distScale);
        p.prob[(size_t) item.cls] += (float) v;
        total += v;
    }
    // This is also false for a NaN total; then best stays other and confidence stays 0.
    if (! (total > 0.0))
        return p;
    for (auto& v : p.prob)
        v = (float) ((double) v / total);

    int best = 0;
    for (int c = 1; c < kNumInst; ++c)
        if (p.prob[(size_t) c] > p.prob[(size_t) best])
            best = c;
    int second = best == 0 ? 1 : 0;
    for (int c = 0; c < kNumInst; ++c)
        if (c != best && p.prob[(size_t) c] > p.prob[(size_t) second])
            second = c;
    p.best = laneAt (best);
    p.second = laneAt (second);
    p.pBest = p.prob[(size_t) best];
    p.pSecond = p.prob[(size_t) second];

    const float s = distScale;
    const float d0 = pairs[0].first;
    // Novelty stays 0 while the nearest item lies within 1.6 scales and reaches 1 at 4.6 scales.
    // With distScale 1 and a nearest distance of 3.1 it is 0.5.
    p.novelty = std::clamp ((s * (-1.6f) + d0) / (s * 3.0f), 0.0f, 1.0f);
    if (std::isnan (p.novelty))
        p.novelty = 1.0f;
    // Example: pBest 0.8 and pSecond 0.15 give c = 0.44 + 0.2925 = 0.7325. With novelty 0.5 the
    // confidence is 0.7325 * 0.575, about 0.42.
    const float c = std::clamp (0.55f * p.pBest + 0.45f * (p.pBest - p.pSecond), 0.0f, 1.0f);
    p.confidence = (1.0f - 0.85f * p.novelty) * c;
    return p;
}
