/*
 * Classifies every onset of the mix once. firstPass extracts each onset's window and features,
 * classifies them and scores clarity, with onsets handled in parallel. findCleanHits then ranks
 * the confident predictions per lane. Clarity is the product of a level factor, a spacing factor
 * and a band factor, so any one of them at zero gives zero.
 */
#include "analysis/FirstPass.h"

#include <algorithm>

namespace Analysis::detail
{
namespace
{
    float clampUnit (float x)
    {
        return x < 0.0f ? 0.0f : std::min (x, 1.0f);
    }

    float bandFactor (const Onset::Event& event)
    {
        const float strongest = std::max ({ event.bandStrength[0], event.bandStrength[1], event.bandStrength[2], 0.0f });
        // A band counts when it reaches 30% of the strongest band. Strengths 1, 0.4 and 0.1 give a
        // threshold of 0.3 and two counted bands, so the factor is 0.65.
        const float threshold = 0.3f * strongest;
        int counted = 0;
        for (float s : event.bandStrength)
            if (s > 0.0f && s >= threshold)
                ++counted;
        return counted == 3 ? 0.5f : counted == 2 ? 0.65f : 1.0f;
    }
}

float clarityOf (const Features::Levels& levels, const std::vector<Onset::Event>& events, size_t i)
{
    // Peak over pre-roll: 8 dB or less gives 0 and 32 dB or more gives 1. For example, 20 dB gives
    // 0.5.
    const float levelFactor = clampUnit ((levels.peakDb - levels.preDb - 8.0f) / 24.0f);
    float spacingFactor = 1.0f;
    if (i > 0)
        spacingFactor = clampUnit ((float) (events[i].time - events[i - 1].time - 0.05) / 0.2f);
    return levelFactor * spacingFactor * bandFactor (events[i]);
}

std::vector<Pass1> firstPass (const Features::Context& mix, const std::vector<Onset::Event>& events,
                              const KnnClassifier& classifier, RunControl& run)
{
    std::vector<Pass1> pass1 (events.size());
    Parallel::forEach ((int) events.size(), [&] (int index)
    {
        const auto i = (size_t) index;
        // A cancelled run leaves this record default-constructed.
        if (run.shouldStop())
            return;
        auto& p = pass1[i];
        const auto window = featureWindow (events, i);
        p.start = window.start;
        p.len = window.len;
        p.features = Features::extract (mix, p.start, p.len);
        p.prediction = classifier.classify (p.features);
        p.clarity = clarityOf (Features::measure (mix.x, mix.n, p.start), events, i);
    });
    return pass1;
}

CleanHits findCleanHits (const std::vector<Pass1>& pass1)
{
    std::array<std::vector<std::pair<float, int32_t>>, kNumInst> scored;
    for (size_t i = 0; i < pass1.size(); ++i)
    {
        const auto& prediction = pass1[i].prediction;
        if (prediction.confidence >= 0.45f && (int) prediction.best >= 0 && (int) prediction.best < kNumInst)
            scored[(size_t) prediction.best].push_back (
                { prediction.confidence * (0.4f + 0.6f * pass1[i].clarity), (int32_t) i });
    }

    CleanHits clean;
    for (int lane = 0; lane < (int) other; ++lane)
    {
        auto& pairs = scored[(size_t) lane];
        std::sort (pairs.begin(), pairs.end(), [] (const auto& a, const auto& b)
        {
            // Descending score; equal scores put the later onset first, so the order does not
            // depend on the sort's handling of ties.
            return a.first != b.first ? a.first > b.first : a.second > b.second;
        });
        for (size_t k = 0; k < pairs.size() && k < 6; ++k)
            clean[(size_t) lane].push_back (pairs[k].second);
    }
    return clean;
}
}
