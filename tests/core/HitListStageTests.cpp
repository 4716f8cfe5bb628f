/*
 * Tests the stage that turns onsets and their first-pass predictions, with or without a lane
 * separation, into the final hit list. classifyMix makes per-lane candidates and finalise merges,
 * numbers, weighs, flags and summarises them into an Analysis::Result. The helpers build bare
 * candidates, fixed predictions, deterministic noise and a classifier that knows one lane only.
 * ClassifyFixture keeps onsets and their Pass1 entries in step with a Separation, and its onsets
 * and separation must be set before classify runs. The last tests cover laneLevel's band
 * measurement and findCleanHits' choice of clean onsets.
 */
#include <gtest/gtest.h>

#include "AnalysisTestSignals.h"
#include "analysis/Dsp.h"
#include "analysis/FirstPass.h"
#include "analysis/HitListStage.h"

#include <cmath>

using namespace Analysis::detail;

namespace
{
    // A mix candidate (user false) with only time, lane, confidence and level set; every other
    // field keeps its default, so these are all finalise can act on.
    Cand makeCand (double time, Inst lane, float levelDb, float confidence = 0.9f)
    {
        Cand c;
        c.hit.time = time;
        c.hit.suggestion = lane;
        c.hit.confidence = confidence;
        c.hit.user = false;
        c.levelDb = levelDb;
        return c;
    }

    // finalise runs with no progress callback and no cancel query, so the EXPECT_TRUE checks that
    // it reports success. bpm goes into result beforehand because the summary line reads it from
    // there.
    Analysis::Result finaliseOf (std::vector<Cand> candidates, bool fromStems = false,
                                 const Analysis::Settings& settings = {}, double bpm = 120.0)
    {
        static const Analysis::ProgressFn noProgress;
        static const CancelQuery noQuery;
        RunControl run (noProgress, noQuery);
        Analysis::Result result;
        result.bpm = bpm;
        EXPECT_TRUE (finalise (std::move (candidates), fromStems, settings, run, result));
        return result;
    }

    // The classifier is fit on one stored vector (first feature 1, the rest 0) with one label. The
    // tests rely on it naming that lane, at full confidence, for whatever stream it is given.
    KnnClassifier singleItemClassifier (Inst lane)
    {
        KnnClassifier classifier;
        Features::Vector v {};
        v[0] = 1.0f;
        classifier.add (v, lane, 1.0f);
        classifier.fit();
        return classifier;
    }

    // The probabilities are fixed at 0.8 and 0.2, and only confidence varies per test. The
    // runner-up is snare when best is kick, and kick otherwise, so best and second differ for
    // every lane but snare... and for snare the runner-up is kick.
    KnnClassifier::Prediction predictionOf (Inst best, float confidence)
    {
        KnnClassifier::Prediction p;
        p.best = best;
        p.second = best == kick ? snare : kick;
        p.confidence = confidence;
        p.pBest = 0.8f;
        p.pSecond = 0.2f;
        p.prob[(size_t) best] = 0.8f;
        p.prob[(size_t) p.second] = 0.2f;
        return p;
    }

    // s >> 8 keeps the top 24 bits (0 .. 16777215), and dividing by 2^23 gives 0 .. 2. The minus
    // one and the 0.1 scale then keep each sample within ±0.1. The same seed gives the same
    // samples on every run.
    std::vector<float> noise (int n, uint32_t seed)
    {
        std::vector<float> x ((size_t) n);
        uint32_t s = seed;
        for (auto& v : x)
        {
            s = s * 1664525u + 1013904223u;
            v = 0.1f * ((float) (s >> 8) / 8388608.0f - 1.0f);
        }
        return x;
    }

    // Onsets with given first-pass predictions and a separation with given activations.
    struct ClassifyFixture
    {
        // One second at 44100 Hz: the mix that every onset's start points into.
        std::vector<float> mono = noise (44100, 3);
        std::vector<Onset::Event> events;
        std::vector<Pass1> pass1;
        Separation separation;
        // Hats by default; the referenced-lane test swaps in a tom classifier.
        KnnClassifier classifier = singleItemClassifier (hatC);

        // Entry i of events and of pass1 describe the same onset. Its start is the onset time in
        // samples at 44100 Hz (0.1 s gives 4410), with a fixed 4000-sample length.
        void addOnset (double time, Inst best, float confidence)
        {
            Onset::Event e {};
            e.time = time;
            e.strength = 1.0f;
            events.push_back (e);
            Pass1 p;
            p.prediction = predictionOf (best, confidence);
            p.start = (int32_t) std::lround (time * 44100.0);
            p.len = 4000;
            pass1.push_back (p);
        }

        // Template k serves lane lanes[k], and laneTemplateIndex maps the lane back to k. Each
        // template gets its own noise stream (seeds 10, 11, ...). As the tests use it,
        // activation[k][j] is template k's activation at the j-th onset added.
        void separateInto (std::vector<int> lanes, std::vector<std::vector<float>> activation)
        {
            separation.separated = true;
            separation.templateLanes = lanes;
            for (size_t k = 0; k < lanes.size(); ++k)
            {
                separation.laneTemplateIndex[(size_t) lanes[k]] = (int32_t) k;
                separation.laneStreamList.push_back (noise (44100, 10 + (uint32_t) k));
            }
            separation.laneActivation = std::move (activation);
        }

        // The tests show classifyMix moving the streams it keeps from separation.laneStreamList
        // into result.laneStreams, which leaves the list empty.
        std::vector<Cand> classify (Analysis::Result& result)
        {
            static const Analysis::ProgressFn noProgress;
            static const CancelQuery noQuery;
            RunControl run (noProgress, noQuery);
            std::vector<Cand> candidates;
            EXPECT_TRUE (classifyMix ({ mono, events, pass1, classifier }, separation, run, candidates, result));
            return candidates;
        }
    };

    // Reduces candidates to (time, lane) pairs in the order classifyMix returned them, so a whole
    // list compares in one EXPECT_EQ.
    std::vector<std::pair<double, Inst>> lanesOf (const std::vector<Cand>& candidates)
    {
        std::vector<std::pair<double, Inst>> out;
        for (const auto& c : candidates)
            out.push_back ({ c.hit.time, c.hit.suggestion });
        return out;
    }
}

// Each case is two hits on one lane gapMs apart, the second louderBy dB louder. The cases show the
// following. A kick 40 ms later merges unless it is at least 1 dB louder, and at 60 ms both are
// kept. A crash still merges at 200 ms. A hat merges at 20 ms but not at 40. Other keeps both even
// 1 ms apart. Stem candidates are not merged at all. The earlier hit always survives.
TEST (HitListStage, MergesSecondHitsOfALaneWithinItsGap)
{
    struct MergeCase
    {
        Inst lane;
        double gapMs;
        float louderBy;
        bool fromStems;
        bool bothKept;
    };
    const MergeCase cases[] = {
        { kick, 40.0, 0.5f, false, false }, { kick, 40.0, 1.0f, false, true }, { kick, 60.0, 0.0f, false, true },
        { crash, 200.0, 0.5f, false, false }, { crash, 200.0, 1.0f, false, true },
        { hatC, 20.0, 0.0f, false, false }, { hatC, 40.0, 0.0f, false, true },
        { other, 1.0, -5.0f, false, true }, { kick, 40.0, 0.0f, true, true },
    };
    for (const auto& mc : cases)
    {
        SCOPED_TRACE (::testing::Message() << kTable[(size_t) mc.lane].key << " " << mc.gapMs << " ms, +" << mc.louderBy);
        const auto result = finaliseOf ({ makeCand (1.0, mc.lane, -10.0f),
                                          makeCand (1.0 + mc.gapMs / 1000.0, mc.lane, -10.0f + mc.louderBy) },
                                        mc.fromStems);
        EXPECT_EQ (result.hits.size(), mc.bothKept ? (size_t) 2 : (size_t) 1);
        EXPECT_EQ (result.hits[0].time, 1.0);
    }

    // A dropped hit does not become the lane's last kept one.
    const auto chain = finaliseOf ({ makeCand (0.0, hatC, -10.0f), makeCand (0.02, hatC, -10.0f),
                                     makeCand (0.04, hatC, -10.0f) });
    // 0.02 merges into 0.0. 0.04 is then measured from 0.0 (40 ms, kept), not from the dropped
    // 0.02 (20 ms, which would merge).
    ASSERT_EQ (chain.hits.size(), (size_t) 2);
    EXPECT_EQ (chain.hits[1].time, 0.04);
}

// The hat and the kick share 0.1 s, and the hat, listed first, stays first, so the sort is stable.
// Ids count from 1 in time order.
TEST (HitListStage, NumbersHitsInTimeOrderKeepingTheOrderOfEqualTimes)
{
    const auto result = finaliseOf ({ makeCand (0.5, snare, -3.0f), makeCand (0.1, hatC, -3.0f),
                                      makeCand (0.1, kick, -3.0f), makeCand (0.3, clap, -3.0f) });
    ASSERT_EQ (result.hits.size(), (size_t) 4);
    const Inst expected[] = { hatC, kick, clap, snare };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (result.hits[i].id, (int32_t) i + 1);
        EXPECT_EQ (result.hits[i].suggestion, expected[i]);
    }
}

// The loudest hit (0 dB) is the reference. The values fit 1 - 0.9 * dB below / 30 with a floor of
// 0.1: -15 dB gives 1 - 0.45 = 0.55, -30 gives 0.1, and -40 is clamped to 0.1.
TEST (HitListStage, VelocitiesFollowTheLevelBelowTheReference)
{
    const auto result = finaliseOf ({ makeCand (0.0, kick, 0.0f), makeCand (1.0, kick, -15.0f),
                                      makeCand (2.0, kick, -30.0f), makeCand (3.0, kick, -40.0f) });
    const float expected[] = { 1.0f, 0.55f, 0.1f, 0.1f };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (result.hits[i].velocity, expected[i], 1e-6f);

    Analysis::Settings narrow;
    narrow.velocityRangeDb = 0.5f;
    // 1 dB down gives 0.55, what a 2 dB span would give, so a 0.5 dB setting is not used as it
    // stands.
    const auto small = finaliseOf ({ makeCand (0.0, kick, 0.0f), makeCand (1.0, kick, -1.0f) }, false, narrow);
    EXPECT_NEAR (small.hits[1].velocity, 0.55f, 1e-6f);

    Analysis::Settings flat;
    flat.velocityRangeDb = 0.0f;
    // A range of zero turns scaling off: a hit 60 dB down still gets 1.
    const auto none = finaliseOf ({ makeCand (0.0, kick, 0.0f), makeCand (1.0, kick, -60.0f) }, false, flat);
    EXPECT_EQ (none.hits[1].velocity, 1.0f);
}

// Per lane, each lane's loudest hit is its own reference, so the snare at -20 and the hat at -5
// both get 1. Over all lanes, the reference is the hat's -5 dB, so the snare sits 15 dB below it
// and gets 0.55.
TEST (HitListStage, PerLaneVelocityReference)
{
    const std::vector<Cand> candidates { makeCand (0.0, snare, -20.0f), makeCand (1.0, snare, -25.0f),
                                         makeCand (2.0, hatC, -5.0f), makeCand (3.0, hatC, -8.0f) };
    const auto perLane = finaliseOf (candidates);
    EXPECT_EQ (perLane.hits[0].velocity, 1.0f);
    EXPECT_EQ (perLane.hits[2].velocity, 1.0f);

    Analysis::Settings global;
    global.perLaneVelocity = false;
    const auto overAll = finaliseOf (candidates, false, global);
    EXPECT_NEAR (overAll.hits[0].velocity, 0.55f, 1e-6f);
    EXPECT_EQ (overAll.hits[2].velocity, 1.0f);
}

TEST (HitListStage, FlagsUncertainHits)
{
    // The default threshold lies between 0.54 and 0.55. A flagged hit has its inst set to other,
    // while suggestion keeps the classifier's lane.
    const auto mix = finaliseOf ({ makeCand (0.0, snare, -3.0f, 0.54f), makeCand (1.0, snare, -3.0f, 0.55f) });
    EXPECT_TRUE (mix.hits[0].flagged);
    EXPECT_EQ (mix.hits[0].inst, other);
    EXPECT_EQ (mix.hits[0].suggestion, snare);
    EXPECT_FALSE (mix.hits[1].flagged);
    EXPECT_EQ (mix.hits[1].inst, snare);

    Analysis::Settings strict;
    strict.flagThreshold = 0.95f;
    const auto fromMix = finaliseOf ({ makeCand (0.0, kick, -3.0f, 0.92f) }, false, strict);
    // With the threshold at 0.95, a 0.92 mix hit is flagged. Stem hits at 0.92 and 0.95 pass and
    // only the 0.5 one is flagged, so stem candidates meet a lower bar that lies between 0.5 and
    // 0.92.
    const auto fromStems = finaliseOf ({ makeCand (0.0, kick, -3.0f, 0.92f), makeCand (1.0, kick, -3.0f, 0.95f),
                                         makeCand (2.0, kick, -3.0f, 0.5f) }, true, strict);
    EXPECT_TRUE (fromMix.hits[0].flagged);
    EXPECT_FALSE (fromStems.hits[0].flagged);
    EXPECT_FALSE (fromStems.hits[1].flagged);
    EXPECT_TRUE (fromStems.hits[2].flagged);
}

TEST (HitListStage, SummaryLine)
{
    // The ten confident hits cycle through three lanes. The tom and ride hits at 0.1 and 0.2 are
    // flagged, which turns them into other, so they add to the hit and flagged counts but not to
    // the instrument count.
    std::vector<Cand> candidates;
    const Inst lanes[] = { kick, snare, hatC };
    for (int i = 0; i < 10; ++i)
        candidates.push_back (makeCand (i * 0.5, lanes[i % 3], -3.0f, 0.9f));
    candidates.push_back (makeCand (6.0, tomL, -3.0f, 0.1f));
    candidates.push_back (makeCand (7.0, ride, -3.0f, 0.2f));
    const auto result = finaliseOf (candidates, false, {}, 97.46);
    EXPECT_EQ (result.summary, juce::String (juce::CharPointer_UTF8 ("12 hits \xc2\xb7 3 instruments \xc2\xb7 2 flagged \xc2\xb7 97.5 BPM")));
    // Comparing the std::string bytes as well checks that the middle dots come out as UTF-8 (C2
    // B7), not just as equal juce strings.
    EXPECT_EQ (result.summary.toStdString(), "12 hits \xc2\xb7 3 instruments \xc2\xb7 2 flagged \xc2\xb7 97.5 BPM");

    // Halves round away from zero, unlike the framework's own one-decimal conversion.
    EXPECT_TRUE (summaryLine (0, 0, 0, 120.25).endsWith ("120.3 BPM"));
    EXPECT_TRUE (summaryLine (0, 0, 0, 120.0).endsWith ("120.0 BPM"));
    // 99.96 rounds up and carries into 100.0.
    EXPECT_TRUE (summaryLine (0, 0, 0, 99.96).endsWith ("100.0 BPM"));
    // An empty candidate list still succeeds and gives a summary.
    EXPECT_TRUE (finaliseOf ({}).summary.startsWith ("0 hits"));
}

// separateInto is never called, so separated stays false. Each onset then yields one candidate, in
// onset order, copying best, confidence, second and pSecond, even for an other lane at confidence
// 0.
TEST (HitListStage, WithoutSeparationEveryOnsetKeepsItsFirstPassLane)
{
    ClassifyFixture fx;
    fx.addOnset (0.1, kick, 0.9f);
    fx.addOnset (0.4, other, 0.0f);
    fx.addOnset (0.7, hatC, 0.3f);
    Analysis::Result result;
    const auto candidates = fx.classify (result);
    ASSERT_EQ (candidates.size(), (size_t) 3);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& p = fx.pass1[i].prediction;
        EXPECT_EQ (candidates[i].hit.suggestion, p.best);
        EXPECT_EQ (candidates[i].hit.confidence, p.confidence);
        EXPECT_EQ (candidates[i].hit.runnerUp, p.second);
        EXPECT_EQ (candidates[i].hit.runnerUpProb, p.pSecond);
    }
}

TEST (HitListStage, SeparatedLanesAddCoincidentHits)
{
    ClassifyFixture fx;
    fx.addOnset (0.1, kick, 0.9f);  // kick and hat both active
    fx.addOnset (0.3, kick, 0.9f);  // kick only
    fx.addOnset (0.5, kick, 0.9f);  // too little activation anywhere: the first-pass lane stays
    fx.addOnset (0.7, snare, 0.9f); // a lane without a template
    fx.separateInto ({ kick, hatC }, { { 1.0f, 0.9f, 0.01f, 0.0f }, { 1.0f, 0.1f, 0.0f, 0.0f } });
    Analysis::Result result;
    const auto candidates = fx.classify (result);
    const std::vector<std::pair<double, Inst>> expected { { 0.1, kick }, { 0.1, hatC }, { 0.3, kick }, { 0.5, kick }, { 0.7, snare } };
    EXPECT_EQ (lanesOf (candidates), expected);

    // The hat was examined again on its own stream, where the classifier is sure of it.
    EXPECT_EQ (candidates[1].hit.confidence, 1.0f);
    // The hat's features were measured again on its stream, so they differ from the fixture's
    // default Pass1 features.
    EXPECT_NE (candidates[1].hit.features, fx.pass1[0].features);
    // Both streams were read by a candidate and are kept.
    EXPECT_EQ (result.laneStreams[kick].size(), fx.mono.size());
    EXPECT_EQ (result.laneStreams[hatC].size(), fx.mono.size());
    EXPECT_TRUE (fx.separation.laneStreamList.empty());
}

TEST (HitListStage, OneOnsetKeepsOneCandidatePerLane)
{
    ClassifyFixture fx;
    fx.addOnset (0.1, kick, 0.9f);
    fx.addOnset (0.5, kick, 0.9f);
    // The snare stream shows the hat (the classifier knows only hats): its candidate turns into a
    // second hat candidate of the same onset, which must not survive as a double note.
    fx.separateInto ({ kick, snare, hatC }, { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 1.0f, 0.0f } });
    Analysis::Result result;
    const auto candidates = fx.classify (result);
    // The first onset is active on the snare and hat templates and ends with one hat candidate.
    // The second onset is active only on kick.
    ASSERT_EQ (candidates.size(), (size_t) 2);
    EXPECT_EQ (candidates[0].hit.suggestion, hatC);
    EXPECT_EQ (candidates[0].hit.confidence, 1.0f); // the hat lane's own, not the 0.8 of the switched one
    EXPECT_EQ (candidates[1].hit.suggestion, kick);
    // No candidate is left from the snare stream, so it is not kept.
    EXPECT_TRUE (result.laneStreams[snare].empty());
}

TEST (HitListStage, ReferencedLanesGetHitsOnlyWhereTheLoopShowsThem)
{
    // The tom's stream always looks like a tom (the classifier knows only toms), so whether its
    // activation becomes a hit rests on the evidence for the lane alone.
    struct EvidenceCase
    {
        const char* name;
        bool tomReferenced;
        float tomNamedWith; // confidence of a first pass naming the tom at 0.9 s; 0 = never named
        std::vector<std::pair<double, Inst>> expected;
    };
    const std::vector<EvidenceCase> cases {
        { "no reference: as before", false, 0.0f, { { 0.1, tomL }, { 0.5, kick }, { 0.5, tomL }, { 0.9, tomL }, { 0.9, hatC } } },
        // Without evidence its activations give no hits, and the onset keeps its first-pass lane.
        { "referenced, never named", true, 0.0f, { { 0.1, kick }, { 0.5, kick }, { 0.9, hatC } } },
        { "referenced, named unsure", true, 0.45f, { { 0.1, kick }, { 0.5, kick }, { 0.9, tomL } } },
        // Named once with confidence: a masked tom elsewhere in the loop is still found.
        { "referenced, named", true, 0.5f, { { 0.1, tomL }, { 0.5, kick }, { 0.5, tomL }, { 0.9, tomL } } },
    };
    for (const auto& ec : cases)
    {
        SCOPED_TRACE (ec.name);
        ClassifyFixture fx;
        fx.classifier = singleItemClassifier (tomL);
        fx.addOnset (0.1, kick, 0.9f); // the kick lane is too quiet here: only the tom passes
        fx.addOnset (0.5, kick, 0.9f);
        fx.addOnset (0.9, ec.tomNamedWith > 0.0f ? tomL : hatC, ec.tomNamedWith > 0.0f ? ec.tomNamedWith : 0.9f);
        // Kick is active only at 0.5 s and the tom at all three onsets. So at 0.1 and 0.9 s, only
        // the tom lane can add a hit.
        fx.separateInto ({ kick, tomL }, { { 0.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 1.0f } });
        Analysis::Result result;
        // laneHasReference makes the tom's activations depend on first-pass evidence. A naming at
        // 0.45 is not enough but 0.5 is, and once named, the tom is found at every onset where it
        // is active.
        result.laneHasReference[tomL] = ec.tomReferenced;
        EXPECT_EQ (lanesOf (fx.classify (result)), ec.expected);
    }
}

TEST (HitListStage, LaneLevelMeasuresInTheLanesBand)
{
    // Silent until sample 10000, then an 80 Hz tone at 0.1 plus a 6 kHz tone at 0.5.
    std::vector<float> x (44100, 0.0f);
    const int start = 10000;
    for (int i = start; i < (int) x.size(); ++i)
    {
        const float t = (float) (i - start) / 44100.0f;
        x[(size_t) i] = 0.1f * std::sin (6.2831855f * 80.0f * t) + 0.5f * std::sin (6.2831855f * 6000.0f * t);
    }
    const float low = laneLevel (x.data(), (int) x.size(), kick, start);
    const float high = laneLevel (x.data(), (int) x.size(), hatC, start);
    const float full = laneLevel (x.data(), (int) x.size(), snare, start);
    // The snare lane reads the same as hitLevel over the full measurement. The kick lane hears
    // mostly the weak 80 Hz tone, so it reads more than 8 dB below the hat lane. The hat lane
    // hears the dominant 6 kHz tone, so it stays within 3 dB of full.
    EXPECT_EQ (full, hitLevel (Features::measure (x.data(), (int) x.size(), start)));
    EXPECT_LT (low, high - 8.0f);
    EXPECT_NEAR (high, full, 3.0f);

    // Onsets near either end still measure.
    EXPECT_TRUE (std::isfinite (laneLevel (x.data(), (int) x.size(), kick, 0)));
    EXPECT_TRUE (std::isfinite (laneLevel (x.data(), (int) x.size(), hatO, (int) x.size() + 20000)));
}

TEST (HitListStage, CleanHitsAreTheSixBestConfidentOnsetsOfALane)
{
    std::vector<Pass1> pass1;
    auto add = [&] (Inst best, float confidence, float clarity)
    {
        Pass1 p;
        p.prediction = predictionOf (best, confidence);
        p.clarity = clarity;
        pass1.push_back (p);
    };
    for (int i = 0; i < 8; ++i)
        add (snare, 0.5f + 0.05f * (float) i, 0.5f); // 0 .. 7, rising scores
    add (snare, 0.44f, 1.0f);                        // 8: not confident enough
    add (other, 0.9f, 1.0f);                         // 9: other never gets clean hits
    add (kick, 0.6f, 0.5f);                          // 10 and 11 tie: the later index first
    add (kick, 0.6f, 0.5f);
    // Onsets 0 .. 7 pass and the top six, 7 down to 2, are kept in falling score order. Confidence
    // 0.44 falls below the bar even with clarity 1, and other is skipped. Equal scores put the
    // later index first, so the kicks come out as 11, 10. Lanes with no onsets get empty lists.
    const auto clean = findCleanHits (pass1);
    EXPECT_EQ (clean[snare], (std::vector<int32_t> { 7, 6, 5, 4, 3, 2 }));
    EXPECT_EQ (clean[kick], (std::vector<int32_t> { 11, 10 }));
    EXPECT_TRUE (clean[other].empty());
    EXPECT_TRUE (clean[hatC].empty());
}
