/*
 * Tests for the shared training corpus and its k-nearest-neighbour classifier. They check that the
 * classifier gives the same bits whether it is built on one thread, on several, or fetched through
 * the shared accessor. They also check that skipping generator draws matches drawing them one by
 * one, which random draws a plain example uses, and that augmented examples stay within fixed
 * onset and length ranges. Every example is made from a Dsp::Rng that the caller passes in, so an
 * equal starting state gives an equal example.
 */
#include "SignalChecks.h"

#include "analysis/TrainingCorpus.h"

#include "sound/SynthPatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{

// Compares two classifiers field by field, so a difference is reported at the first item where it
// appears and not just as a mismatch of whole objects.
void expectIdentical (const KnnClassifier& a, const KnnClassifier& b)
{
    // The ASSERT macros inside this void helper return only from the helper, so the caller goes on
    // to its own next check after a failure here.
    ASSERT_EQ (a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i)
    {
        ASSERT_TRUE (sameBits (a.items[i].raw, b.items[i].raw)) << "item " << i;
        ASSERT_TRUE (sameBits (a.items[i].normalised, b.items[i].normalised)) << "item " << i;
        ASSERT_EQ (a.items[i].cls, b.items[i].cls);
    }
    EXPECT_TRUE (sameBits (a.mean, b.mean));
    EXPECT_TRUE (sameBits (a.invStd, b.invStd));
    // The scale is compared with memcmp, not ==, so a NaN counts as equal to itself and 0 and -0
    // count as different, as in the bit comparisons above.
    EXPECT_EQ (std::memcmp (&a.distScale, &b.distScale, sizeof (float)), 0);
    EXPECT_EQ (a.fitted, b.fitted);
}

} // namespace

// The shared classifier is built on several threads; a build on one thread must match it bit for
// bit, and so must any later build.
TEST (TrainingCorpus, BuildsAreIdenticalWhateverTheThreadCount)
{
    // Two threads ask for the shared classifier at the same time; both must get the same object,
    // and so must a later call on this thread.
    std::shared_ptr<const KnnClassifier> fromA, fromB;
    std::thread a ([&] { fromA = TrainingCorpus::shared(); });
    std::thread b ([&] { fromB = TrainingCorpus::shared(); });
    a.join();
    b.join();
    ASSERT_TRUE (fromA != nullptr);
    EXPECT_EQ (fromA.get(), fromB.get());
    EXPECT_EQ (TrainingCorpus::shared().get(), fromA.get());

    const auto& shared = *fromA;
    EXPECT_TRUE (shared.fitted);
    // The corpus holds 1710 items in class order, 90 per class, so item i belongs to class i / 90:
    // items 0 to 89 are class 0 and item 1709 is class 18.
    ASSERT_EQ (shared.items.size(), 1710u);
    for (size_t i = 0; i < shared.items.size(); ++i)
    {
        ASSERT_EQ (shared.items[i].cls, static_cast<Inst> (i / 90)) << "item " << i;
        ASSERT_EQ (shared.items[i].weight, 1.0f);
    }

    // Builds on one thread and on three threads must both equal the shared build bit for bit.
    expectIdentical (TrainingCorpus::build (1), shared);
    expectIdentical (TrainingCorpus::build (3), shared);
}

TEST (TrainingCorpus, SkippingDrawsMatchesDrawing)
{
    // Counts include zero and the values either side of 64, so both the empty case and that
    // boundary are covered.
    for (std::uint64_t count : { 0ull, 1ull, 63ull, 64ull, 75852ull, 1234567ull })
    {
        Dsp::Rng skipped (0x62EF754AB53455D2ull), drawn (0x62EF754AB53455D2ull);
        TrainingCorpus::skipDraws (skipped, count);
        for (std::uint64_t i = 0; i < count; ++i)
            drawn.next();
        EXPECT_EQ (skipped.state, drawn.state) << count;
    }
}

TEST (TrainingCorpus, PlainExampleDrawsStartVelocityPatchAndSeedOnly)
{
    for (Inst lane : { kick, hatC, tek })
    {
        Dsp::Rng rng (99), expected (99);
        const auto ex = TrainingCorpus::makeExample (lane, rng, false);

        // The reference generator makes exactly the draws a plain example should use: two
        // uniforms, one patch variant for the lane, then one 32-bit draw; any extra or missing
        // draw leaves the two states different.
        expected.uniform();
        expected.uniform();
        Synth::randomVariant (lane, expected);
        expected.nextU32();
        EXPECT_EQ (rng.state, expected.state);

        EXPECT_EQ (ex.inst, lane);
        EXPECT_EQ (ex.len, 11025);
        EXPECT_EQ ((int) ex.audio.size(), TrainingCorpus::kExampleSamples);
        // Nothing sounds before the main onset in a plain example.
        for (int i = 0; i < ex.start; ++i)
            ASSERT_EQ (ex.audio[(size_t) i], 0.0f);
    }
}

TEST (TrainingCorpus, AugmentedExamplesStayInTheirRanges)
{
    Dsp::Rng rng (7);
    int shortened = 0;
    for (int i = 0; i < 60; ++i)
    {
        // Cycles through all 19 lanes, about three examples each.
        const auto lane = static_cast<Inst> (i % 19);
        const auto ex = TrainingCorpus::makeExample (lane, rng, true);
        EXPECT_GE (ex.start, 10584);
        EXPECT_LE (ex.start, 10936);
        ASSERT_EQ ((int) ex.audio.size(), TrainingCorpus::kExampleSamples);
        // A length other than 11025 marks an example that was cut short by a following hit.
        if (ex.len != 11025)
        {
            ++shortened;
            EXPECT_GE (ex.len, 1940);
            EXPECT_LE (ex.len, 10539);
        }
        for (float v : ex.audio)
            ASSERT_TRUE (std::isfinite (v));
    }
    // A following hit comes in 40 % of augmented examples.
    EXPECT_GT (shortened, 10);
    // About 24 of 60 examples would be cut at a 40 % rate; the bounds leave room for the spread of
    // a random draw.
    EXPECT_LT (shortened, 40);

    // The same generator state gives the same example.
    Dsp::Rng r1 (31), r2 (31);
    EXPECT_EQ (TrainingCorpus::makeExample (conga, r1, true).audio, TrainingCorpus::makeExample (conga, r2, true).audio);
    EXPECT_EQ (r1.state, r2.state);
}
