#include "analysis/KnnClassifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace
{

// A vector that differs from zero in slot 0 only; with training sets symmetric around 0 the mean
// is exactly 0, so distances in that slot are exact multiples of the slot's scale.
Features::Vector along (float x)
{
    Features::Vector v {};
    v[0] = x;
    return v;
}

void expectNeutral (const KnnClassifier::Prediction& p)
{
    for (float v : p.prob)
        EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (p.best, other);
    EXPECT_EQ (p.second, other);
    EXPECT_EQ (p.pBest, 0.0f);
    EXPECT_EQ (p.pSecond, 0.0f);
    EXPECT_EQ (p.novelty, 1.0f);
    EXPECT_EQ (p.confidence, 0.0f);
}

// Two examples at -1 and +1: standard deviation 1, and each one's nearest neighbour is the other,
// 2 * sqrt (1.3) away.
KnnClassifier pair (Inst atMinus, Inst atPlus)
{
    KnnClassifier c;
    c.add (along (-1.0f), atMinus, 1.0f);
    c.add (along (1.0f), atPlus, 1.0f);
    c.fit();
    return c;
}

} // namespace

TEST (KnnClassifier, UnfittedOrEmptyGivesTheNeutralPrediction)
{
    KnnClassifier empty;
    expectNeutral (empty.classify (along (0.0f)));
    empty.fit();
    EXPECT_FALSE (empty.fitted);
    expectNeutral (empty.classify (along (0.0f)));

    KnnClassifier withItems;
    withItems.add (along (1.0f), snare, 1.0f);
    withItems.add (along (2.0f), kick, 1.0f);
    expectNeutral (withItems.classify (along (1.0f)));

    withItems.fit();
    EXPECT_EQ (withItems.classify (along (1.0f)).best, snare);
    withItems.add (along (3.0f), kick, 1.0f);   // unfitted again until the next fit
    expectNeutral (withItems.classify (along (1.0f)));
}

TEST (KnnClassifier, SingleItemAlwaysWins)
{
    for (Inst lane : { kick, tomM, tek })
    {
        KnnClassifier c;
        c.add (along (0.3f), lane, 1.0f);
        c.fit();
        EXPECT_EQ (c.distScale, 1e9f);
        const auto p = c.classify (along (5.0f));
        EXPECT_FLOAT_EQ (p.prob[(size_t) lane], 1.0f);
        EXPECT_EQ (p.best, lane);
        EXPECT_EQ (p.second, lane == kick ? snare : kick);
        EXPECT_EQ (p.pSecond, 0.0f);
        EXPECT_EQ (p.novelty, 0.0f);
        EXPECT_FLOAT_EQ (p.confidence, 1.0f);
    }
}

TEST (KnnClassifier, OnlySevenNearestVoteAndTiesGoToTheLowerIndex)
{
    for (bool snareFirst : { true, false })
    {
        KnnClassifier c;
        for (int i = 0; i < 6; ++i)
            c.add (along (i % 2 == 0 ? 1.0f : -1.0f), kick, 1.0f);
        // Items 6 and 7 lie at the same distance from 0; only the seventh nearest votes.
        c.add (along (2.0f), snareFirst ? snare : clap, 1.0f);
        c.add (along (-2.0f), snareFirst ? clap : snare, 1.0f);
        c.add (along (9.0f), hatC, 1.0f);
        c.add (along (-9.0f), hatC, 1.0f);
        c.fit();

        const auto p = c.classify (along (0.0f));
        EXPECT_EQ (p.best, kick);
        EXPECT_EQ (p.second, snareFirst ? snare : clap);
        EXPECT_GT (p.prob[(size_t) (snareFirst ? snare : clap)], 0.0f);
        EXPECT_EQ (p.prob[(size_t) (snareFirst ? clap : snare)], 0.0f);
        EXPECT_EQ (p.prob[(size_t) hatC], 0.0f);
    }
}

TEST (KnnClassifier, VotesFallOffWithDistance)
{
    KnnClassifier c;
    c.add (along (-1.0f), kick, 1.0f);
    c.add (along (0.0f), snare, 3.0f);
    c.add (along (1.0f), clap, 1.0f);
    c.fit();

    // A query identical to the snare example: its vote is 3 / (0.15 * distScale).
    const double s = c.distScale;
    const double unit = std::sqrt (1.3) / std::sqrt (2.0 / 3.0);   // one step in slot 0, normalised
    const double snareVote = 3.0 / (0.15 * s);
    const double sideVote = 1.0 / (unit + 0.15 * s);
    const double total = snareVote + 2.0 * sideVote;
    const auto p = c.classify (along (0.0f));
    EXPECT_NEAR (s, unit, 1e-5);
    EXPECT_NEAR (p.prob[(size_t) snare], snareVote / total, 1e-6);
    EXPECT_NEAR (p.prob[(size_t) kick], sideVote / total, 1e-6);
    EXPECT_EQ (p.prob[(size_t) kick], p.prob[(size_t) clap]);
    EXPECT_EQ (p.second, kick);   // the lower lane of the tie
    EXPECT_EQ (p.novelty, 0.0f);
}

TEST (KnnClassifier, NoveltyAndConfidenceBounds)
{
    const auto c = pair (kick, snare);
    const double s = 2.0 * std::sqrt (1.3);
    EXPECT_NEAR (c.distScale, s, 1e-5);

    // The query's nearest example is +1; its normalised distance is (x - 1) * sqrt (1.3).
    struct Case
    {
        float x;
        float novelty;
    };
    for (const Case& k : { Case { 1.0f + 3.1f, 0.0f }, Case { 1.0f + 9.3f, 1.0f }, Case { 1.0f + 6.2f, 0.5f } })
    {
        const auto p = c.classify (along (k.x));
        EXPECT_NEAR (p.novelty, k.novelty, 1e-3) << k.x;
        EXPECT_EQ (p.best, snare);
    }
    EXPECT_EQ (c.classify (along (1.0f + 1.0e6f)).novelty, 1.0f);

    // Even votes between two lanes.
    const auto even = c.classify (along (0.0f));
    EXPECT_EQ (even.pBest, even.pSecond);
    EXPECT_FLOAT_EQ (even.pBest, 0.5f);
    EXPECT_EQ (even.best, kick);
    EXPECT_FLOAT_EQ (even.confidence, 0.275f);

    // Unanimous votes close by.
    const auto same = pair (tomL, tomL).classify (along (0.5f));
    EXPECT_EQ (same.best, tomL);
    EXPECT_FLOAT_EQ (same.confidence, 1.0f);
}

TEST (KnnClassifier, ExemplarsKeepTheTrainingStatistics)
{
    auto c = pair (kick, snare);
    const auto mean = c.mean;
    const auto invStd = c.invStd;
    const float scale = c.distScale;

    c.addExemplar (along (40.0f), cowbell, 4.0f);
    EXPECT_TRUE (c.fitted);
    EXPECT_EQ (c.mean, mean);
    EXPECT_EQ (c.invStd, invStd);
    EXPECT_EQ (c.distScale, scale);
    EXPECT_EQ (c.items.back().normalised, c.normalise (along (40.0f)));
    EXPECT_EQ (c.classify (along (40.0f)).best, cowbell);

    // On an unfitted classifier it is a plain add.
    KnnClassifier fresh;
    fresh.addExemplar (along (1.0f), clap, 3.0f);
    EXPECT_FALSE (fresh.fitted);
    EXPECT_EQ (fresh.items.back().normalised, Features::Vector {});
}

TEST (KnnClassifier, NonFiniteVectorsAreKeptOut)
{
    auto c = pair (kick, snare);
    auto bad = along (0.5f);
    bad[7] = std::numeric_limits<float>::quiet_NaN();
    expectNeutral (c.classify (bad));
    bad[7] = std::numeric_limits<float>::infinity();
    expectNeutral (c.classify (bad));

    c.addExemplar (bad, clap, 3.0f);
    c.add (bad, clap, 1.0f);
    EXPECT_EQ (c.items.size(), 2u);
    EXPECT_TRUE (c.fitted);

    // A weight that is not finite or a lane outside the table is kept out the same way.
    const auto good = along (0.5f);
    for (const auto& [lane, weight] : { std::pair { clap, std::numeric_limits<float>::quiet_NaN() },
                                        std::pair { clap, std::numeric_limits<float>::infinity() },
                                        std::pair { noInst, 1.0f }, std::pair { (Inst) -1, 1.0f } })
    {
        c.addExemplar (good, lane, weight);
        c.add (good, lane, weight);
    }
    EXPECT_EQ (c.items.size(), 2u);
    EXPECT_TRUE (c.fitted);
}
