/*
 * Checks the plain records and helpers of the analysis types without running any analysis: the
 * fresh and cancelled results, settings and input defaults, user-created hits, a user's lane
 * assignment, and the progress helpers.
 */
#include <gtest/gtest.h>

#include "analysis/AnalysisTypes.h"

TEST (AnalysisRecords, FreshResultAndCancelledResult)
{
    // A fresh result and the cancelled result share every default, bpm 120 and 4 loop beats among
    // them; only the summary differs.
    for (const auto& r : { Analysis::Result {}, Analysis::cancelledResult() })
    {
        EXPECT_TRUE (r.hits.empty());
        EXPECT_EQ (r.duration, 0.0);
        EXPECT_EQ (r.bpm, 120.0);
        EXPECT_EQ (r.loopBeats, 4.0);
        EXPECT_EQ (r.tempoConfidence, 0.0);
        EXPECT_EQ (r.onsetCount, 0);
        EXPECT_FALSE (r.separated);
        for (int i = 0; i < kNumInst; ++i)
        {
            EXPECT_EQ (r.laneStat[(size_t) i], 0);
            EXPECT_FALSE (r.laneHasReference[(size_t) i]);
            EXPECT_TRUE (r.laneStreams[(size_t) i].empty());
        }
        EXPECT_TRUE (r.monoAudio.empty());
    }
    EXPECT_TRUE (Analysis::Result {}.summary.isEmpty());
    EXPECT_EQ (Analysis::cancelledResult().summary, "Analysis cancelled");
}

TEST (AnalysisRecords, SettingsAndInputDefaults)
{
    const Analysis::Settings s;
    EXPECT_FLOAT_EQ (s.sensitivity, 0.6f);
    EXPECT_TRUE (s.separate);
    EXPECT_FLOAT_EQ (s.flagThreshold, 0.55f);
    EXPECT_FLOAT_EQ (s.velocityRangeDb, 30.0f);
    EXPECT_TRUE (s.perLaneVelocity);
    EXPECT_EQ (s.bpmHint, 0.0);
    EXPECT_EQ (s.beatsHint, 0.0);

    const Analysis::Input in;
    EXPECT_EQ (in.sampleRate, 44100.0);
    EXPECT_EQ (in.mix.getNumSamples(), 0);
    EXPECT_EQ (Analysis::Stem {}.inst, noInst);
}

TEST (AnalysisRecords, UserHitsAndLaneAssignment)
{
    // makeUserHit(id, time, lane): a user hit is certain (confidence, clarity and strength 1), has
    // velocity 0.8, runner-up other and all-zero features.
    const auto h = Analysis::makeUserHit (7, 1.5, snare);
    EXPECT_EQ (h.id, 7);
    EXPECT_EQ (h.time, 1.5);
    EXPECT_FLOAT_EQ (h.velocity, 0.8f);
    EXPECT_EQ (h.inst, snare);
    EXPECT_EQ (h.suggestion, snare);
    EXPECT_EQ (h.runnerUp, other);
    EXPECT_EQ (h.confidence, 1.0f);
    EXPECT_EQ (h.runnerUpProb, 0.0f);
    EXPECT_EQ (h.clarity, 1.0f);
    EXPECT_EQ (h.strength, 1.0f);
    EXPECT_FALSE (h.flagged);
    EXPECT_TRUE (h.user);
    for (float f : h.features)
        EXPECT_EQ (f, 0.0f);

    // A flagged analysis hit assigned by the user: unflagged, theirs, suggestion kept, one example.
    Analysis::Hit flagged;
    flagged.inst = other;
    flagged.suggestion = tomL;
    flagged.flagged = true;
    flagged.features[3] = 0.25f;
    // assignLane changes the hit in place and returns the learned example: the new lane together
    // with the hit's features.
    const auto learned = Analysis::assignLane (flagged, kick);
    EXPECT_EQ (flagged.inst, kick);
    EXPECT_EQ (flagged.suggestion, tomL);
    EXPECT_FALSE (flagged.flagged);
    EXPECT_TRUE (flagged.user);
    EXPECT_EQ (learned.inst, kick);
    EXPECT_EQ (learned.features, flagged.features);
}

TEST (AnalysisRecords, ProgressReporting)
{
    // With an empty function report answers true, so the run would go on.
    EXPECT_TRUE (Analysis::Progress::report ({}, Analysis::Progress::preparing));

    std::vector<std::pair<float, juce::String>> calls;
    // Answers true on the first call and false from the second on; report passes that answer back.
    const Analysis::ProgressFn record = [&] (float f, const juce::String& t)
    {
        calls.emplace_back (f, t);
        return calls.size() < 2;
    };
    EXPECT_TRUE (Analysis::Progress::report (record, Analysis::Progress::preparing));
    EXPECT_FALSE (Analysis::Progress::report (record, Analysis::Progress::separating));
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].first, 0.02f);
    EXPECT_EQ (calls[0].second, "Preparing audio");
    EXPECT_EQ (calls[1].first, 0.42f);
    EXPECT_EQ (calls[1].second, "Separating instruments (NMF)");

    // With three stems the first gets 0.1 and the third 0.6.
    EXPECT_EQ (Analysis::Progress::stemFraction (0, 3), 0.1f);
    EXPECT_EQ (Analysis::Progress::stemFraction (2, 3), 2.0f * 0.75f / 3.0f + 0.1f);
}
