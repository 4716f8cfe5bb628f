// Loop state operations: quantising, adding hits, lane visibility, preview snapshots and grooves.
#include "plugin/PluginProcessor.h"
#include "plugin/SaneRanges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace
{
//==============================================================================================
class LoopState : public ::testing::Test
{
protected:
    // Counts the notifications, so each test can check that an operation notifies listeners
    // exactly as often as it expects.
    struct CountingListener : TolvoAudioProcessor::Listener
    {
        void tolvOStateChanged() override { ++calls; }
        int calls = 0;
    };

    // The listener is registered before each test and removed in TearDown, so the processor holds
    // no pointer to it once the fixture's members are destroyed.
    void SetUp() override { processor.listeners.add (&listener); }
    void TearDown() override { processor.listeners.remove (&listener); }

    // Replaces the loop's hits with user hits at the given times and lanes, each taking the next
    // id from the processor's counter, so the ids stay distinct from those later operations hand
    // out.
    void setHits (std::initializer_list<std::pair<double, Inst>> hits)
    {
        processor.analysisResult.hits.clear();
        for (const auto& [time, lane] : hits)
            processor.analysisResult.hits.push_back (Analysis::makeUserHit (processor.nextHitId++, time, lane));
    }

    TolvoAudioProcessor processor;
    CountingListener listener;
};

// At 120 BPM with division 16 the steps are 0.125 s: 0.130 and 0.0626 go to 0.125, and 0.0624 goes
// to 0. The list is re-sorted so the kick comes first. The preview is republished with times in
// beats, where 0.125 s is 0.25 beat.
TEST_F (LoopState, QuantizeAllHitsMovesSortsAndPublishes)
{
    processor.analysisResult.bpm = 120.0;
    processor.exportOptions.division = 16;
    setHits ({ { 0.130, snare }, { 0.0624, kick }, { 0.0626, hatC } });

    processor.quantizeAllHits();

    const auto& hits = processor.analysisResult.hits;
    ASSERT_EQ (hits.size(), 3u);
    EXPECT_EQ (hits[0].inst, kick);
    EXPECT_DOUBLE_EQ (hits[0].time, 0.0);
    EXPECT_DOUBLE_EQ (hits[1].time, 0.125);
    EXPECT_DOUBLE_EQ (hits[2].time, 0.125);
    EXPECT_EQ (listener.calls, 1);

    const auto preview = processor.previewHits.load();
    ASSERT_NE (preview, nullptr);
    ASSERT_EQ (preview->hits.size(), 3u);
    EXPECT_DOUBLE_EQ (preview->hits[2].beat, 0.25);
}

// Each call lacks either the grid or the tempo, and neither call moves, sorts, notifies or
// publishes a preview.
TEST_F (LoopState, QuantizeWithoutTempoOrGridDoesNothing)
{
    setHits ({ { 0.130, snare }, { 0.01, kick } });
    processor.exportOptions.division = 0;
    processor.analysisResult.bpm = 120.0;
    processor.quantizeAllHits();

    processor.exportOptions.division = 16;
    processor.analysisResult.bpm = 0.0;
    processor.quantizeAllHits();

    EXPECT_EQ (processor.analysisResult.hits[0].time, 0.130);   // not even sorted
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (processor.previewHits.load(), nullptr);
}

// Added hits are clamped to time 0, get velocity 0.8 and full confidence, and take nextHitId as it
// was. They are quantised only when autoQuantize is on and a grid is set. The list stays sorted,
// so the hat at 0.125 sits between 0.0 and 0.3.
TEST_F (LoopState, AddHitAtClampsQuantizesAndSorts)
{
    processor.analysisResult.bpm = 120.0;
    processor.exportOptions.division = 16;
    setHits ({ { 0.3, snare } });
    const int firstId = processor.nextHitId;

    processor.addHitAt (-2.0, kick);
    const auto& added = processor.analysisResult.hits.front();
    EXPECT_EQ (added.inst, kick);
    EXPECT_EQ (added.suggestion, kick);
    EXPECT_EQ (added.time, 0.0);
    EXPECT_FLOAT_EQ (added.velocity, 0.8f);
    EXPECT_TRUE (added.user);
    EXPECT_FLOAT_EQ (added.confidence, 1.0f);
    EXPECT_EQ (added.id, firstId);

    processor.autoQuantize = true;
    processor.addHitAt (0.130, hatC);
    EXPECT_DOUBLE_EQ (processor.analysisResult.hits[1].time, 0.125);

    processor.exportOptions.division = 0;   // grid off: added where clicked
    processor.addHitAt (0.61, rim);
    EXPECT_DOUBLE_EQ (processor.analysisResult.hits.back().time, 0.61);
    EXPECT_EQ (listener.calls, 3);
}

// Deleting removes every hit carrying the id, marks the hits edited and publishes a new preview
// snapshot, which shows up as a changed pointer.
TEST_F (LoopState, DeleteHitsWithIdRemovesEveryCopyAndRepublishes)
{
    processor.analysisResult.bpm = 120.0;
    setHits ({ { 0.1, kick }, { 0.2, snare }, { 0.3, hatC } });
    auto& hits = processor.analysisResult.hits;
    hits.push_back (hits[1]);   // a damaged list can hold one id twice
    const int snareId = hits[1].id;
    processor.refreshPreviewHits();
    const auto before = processor.previewHits.load();

    processor.deleteHitsWithId (snareId);
    EXPECT_TRUE (processor.hitsEdited);
    ASSERT_EQ (hits.size(), 2u);
    EXPECT_EQ (hits[0].inst, kick);
    EXPECT_EQ (hits[1].inst, hatC);
    const auto after = processor.previewHits.load();
    ASSERT_NE (after, before);
    ASSERT_EQ (after->hits.size(), 2u);
    EXPECT_EQ (after->hits[1].inst, hatC);
    EXPECT_EQ (listener.calls, 1);

    // An id that no hit has still republishes and notifies (the hit may have gone a moment ago), but
    // is no edit of the user's.
    processor.hitsEdited = false;
    processor.deleteHitsWithId (snareId);
    EXPECT_FALSE (processor.hitsEdited);
    EXPECT_EQ (hits.size(), 2u);
    EXPECT_NE (processor.previewHits.load(), after);
    EXPECT_EQ (listener.calls, 2);
}

// The lanes shown are those the hits use, with an other hit counting on its suggestion. The other
// hit suggested as hatC shows hatC but not other, a later other hit shows lane other, and an empty
// list shows every lane.
TEST_F (LoopState, LaneVisibilityFollowsTheHits)
{
    setHits ({ { 0.1, kick }, { 0.2, snare } });
    auto flagged = Analysis::makeUserHit (processor.nextHitId++, 0.3, other);
    flagged.suggestion = hatC;
    processor.analysisResult.hits.push_back (flagged);

    processor.updateLaneVisibilityFromHits();
    for (int i = 0; i < kNumInst; ++i)
        EXPECT_EQ (processor.laneVisible[(size_t) i], i == kick || i == snare || i == hatC) << i;

    processor.analysisResult.hits.push_back (Analysis::makeUserHit (processor.nextHitId++, 0.4, other));
    processor.updateLaneVisibilityFromHits();
    EXPECT_TRUE (processor.laneVisible[(size_t) other]);

    processor.analysisResult.hits.clear();
    processor.updateLaneVisibilityFromHits();
    for (int i = 0; i < kNumInst; ++i)
        EXPECT_TRUE (processor.laneVisible[(size_t) i]);
}

// With no tempo or length the preview falls back to 120 BPM and takes 4 beats from the 2 s
// duration. The NaN-timed snare and the other hit at 0.75 s are left out. The other hit suggested
// as tomL plays on tomL at 1.0 s, which is beat 2.
TEST_F (LoopState, PreviewHitsUseTheSharedTempoRuleAndPlayableLanes)
{
    processor.analysisResult.bpm = 0.0;
    processor.analysisResult.loopBeats = 0.0;
    processor.analysisResult.duration = 2.0;
    setHits ({ { 0.5, kick }, { 0.75, other }, { std::numeric_limits<double>::quiet_NaN(), snare } });
    auto unsure = Analysis::makeUserHit (processor.nextHitId++, 1.0, other);
    unsure.suggestion = tomL;
    processor.analysisResult.hits.push_back (unsure);

    processor.refreshPreviewHits();
    const auto set = processor.previewHits.load();
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->bpm, 120.0);
    EXPECT_EQ (set->loopBeats, 4.0);
    ASSERT_EQ (set->hits.size(), 2u);
    EXPECT_EQ (set->hits[0].beat, 1.0);
    EXPECT_EQ (set->hits[0].inst, kick);
    EXPECT_EQ (set->hits[1].beat, 2.0);
    EXPECT_EQ (set->hits[1].inst, tomL);
}

// Sets up a loaded file, an input mix, preview audio and a zoomed view, all of which a groove must
// clear.
TEST_F (LoopState, ApplyGrooveReplacesTheLoop)
{
    processor.analysisInput.mix.setSize (1, 1000);
    processor.sourceFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("loop.wav");
    processor.analysisResult.monoAudio.assign (1000, 0.5f);
    processor.refreshPreviewAudio();
    processor.viewZoom = 4.0;
    processor.viewStart = 1.5;

    GroovePreset groove;
    groove.name = "Trap Basic";
    groove.category = "Trap";
    groove.bpm = 95.0;
    groove.loopBeats = 8.0;
    groove.hits = { { 0.5, snare, 1.4f }, { 0.0, kick, 0.9f } };   // kept in the groove's order
    // The duration is 8 beats at 95 BPM, 8 × 60 / 95 = 5.0526 s. The snare's velocity of 1.4 is
    // held to 1.0, and the hits get new distinct ids.
    processor.applyGrooveData (groove);

    const auto& r = processor.analysisResult;
    EXPECT_NEAR (r.duration, 5.052632, 1.0e-6);
    EXPECT_EQ (r.tempoConfidence, 1.0);
    EXPECT_EQ (r.summary, "Trap Basic (Trap)");
    ASSERT_EQ (r.hits.size(), 2u);
    EXPECT_EQ (r.hits[0].inst, snare);
    EXPECT_EQ (r.hits[0].velocity, 1.0f);
    EXPECT_TRUE (r.hits[0].user);
    EXPECT_NE (r.hits[0].id, r.hits[1].id);

    // The groove replaces the audio source: the input mix, file and preview audio are emptied, and
    // the view is reset to zoom 1 from the start.
    EXPECT_EQ (processor.analysisInput.mix.getNumSamples(), 0);
    EXPECT_EQ (processor.sourceFile, juce::File());
    EXPECT_EQ (processor.viewZoom, 1.0);
    EXPECT_EQ (processor.viewStart, 0.0);
    EXPECT_TRUE (processor.previewAudio.load()->audio.empty());
    EXPECT_EQ (processor.previewHits.load()->hits.size(), 2u);
    // Lane visibility follows the groove's hits: kick and snare are used, hatC is not.
    EXPECT_TRUE (processor.laneVisible[(size_t) kick]);
    EXPECT_FALSE (processor.laneVisible[(size_t) hatC]);
    EXPECT_EQ (listener.calls, 1);
}

// A damaged groove still installs a sane loop. The NaN-timed hit and the hit on lane 25 are
// dropped, and the snare at -1 s is clamped to 0 and kept despite its NaN velocity.
TEST_F (LoopState, ApplyGrooveMakesDamagedValuesSane)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GroovePreset groove;
    groove.name = "Broken";
    groove.category = "User";
    groove.bpm = 1.0e12;
    groove.loopBeats = std::numeric_limits<double>::infinity();
    groove.hits = { { nan, kick, 1.0f }, { -1.0, snare, std::numeric_limits<float>::quiet_NaN() }, { 0.25, (Inst) 25, 1.0f } };
    processor.applyGrooveData (groove);

    const auto& r = processor.analysisResult;
    EXPECT_TRUE (SaneRanges::isSaneBpm (r.bpm));
    EXPECT_TRUE (std::isfinite (r.duration));
    ASSERT_EQ (r.hits.size(), 1u);
    EXPECT_EQ (r.hits[0].inst, snare);
    EXPECT_EQ (r.hits[0].time, 0.0);

    const auto set = processor.previewHits.load();
    EXPECT_TRUE (SaneRanges::isSaneBpm (set->bpm));
    EXPECT_TRUE (SaneRanges::isSaneLoopBeats (set->loopBeats));

    // A slow groove keeps its tempo; the previews play it at the fallback tempo.
    groove.bpm = 0.5;
    groove.loopBeats = 2.0;
    processor.applyGrooveData (groove);
    // The result keeps 0.5 BPM with a 120 s duration, while only the preview snapshot uses the
    // fallback tempo.
    EXPECT_EQ (processor.analysisResult.bpm, 0.5);
    EXPECT_DOUBLE_EQ (processor.analysisResult.duration, 120.0);
    EXPECT_EQ (processor.previewHits.load()->bpm, 120.0);
}
} // namespace

namespace
{
// applyGrooveData must set cancelAnalysis, join the worker, then clear cancelAnalysis, analysing
// and resultReady. Had resultReady stayed set, a later takeOverAnalysisResult would replace the
// groove with the cancelled result.
TEST_F (LoopState, ApplyGrooveStopsARunningAnalysisAndDropsItsResult)
{
    // A stand-in worker that finishes only when cancelled, and then still parks a result.
    processor.analysing = true;
    // The thread runs until cancelAnalysis is set and then parks a result, so it ends only if
    // applyGrooveData cancels it.
    processor.analysisThread = std::thread ([this] {
        while (! processor.cancelAnalysis.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        processor.pendingResult.summary = "Analysis cancelled";
        processor.resultReady = true;
    });

    GroovePreset groove;
    groove.name = "Boom Bap Basic";
    groove.category = "Boom Bap";
    groove.hits = { { 0.0, kick, 1.0f } };
    processor.applyGrooveData (groove);

    EXPECT_FALSE (processor.analysisThread.joinable());
    EXPECT_FALSE (processor.cancelAnalysis.load());
    EXPECT_FALSE (processor.analysing.load());
    EXPECT_FALSE (processor.resultReady.load());
    EXPECT_EQ (processor.analysisResult.summary, "Boom Bap Basic (Boom Bap)");
}
} // namespace

// The marker of the user's own edits: set by the hit-editing operations, cleared by a new result
// (its automatic quantisation included) or a groove.
TEST_F (LoopState, UserEditsAreMarkedUntilANewLoopIsInstalled)
{
    // The sequence checks each path that sets or clears hitsEdited in turn, on one processor.
    EXPECT_FALSE (processor.hitsEdited);
    processor.addHitAt (0.5, kick);
    EXPECT_TRUE (processor.hitsEdited);

    GroovePreset groove;
    groove.name = "Groove";
    groove.hits = { { 0.0, kick, 1.0f }, { 0.26, snare, 0.8f } };
    processor.applyGrooveData (groove);
    EXPECT_FALSE (processor.hitsEdited);

    processor.exportOptions.division = 0; // a quantise that moves nothing is no edit
    processor.quantizeAllHits();
    EXPECT_FALSE (processor.hitsEdited);
    processor.exportOptions.division = 16;
    // With division 16 the quantise moves a hit, so it counts as an edit.
    processor.quantizeAllHits();
    EXPECT_TRUE (processor.hitsEdited);

    // A result taken over with autoQuantize on is quantised on arrival, 0.13 s becoming 0.125 s at
    // 120 BPM, yet hitsEdited stays clear.
    processor.autoQuantize = true;
    processor.pendingResult.bpm = 120.0;
    processor.pendingResult.hits = { Analysis::makeUserHit (0, 0.13, kick) };
    processor.resultReady = true;
    processor.takeOverAnalysisResult();
    EXPECT_DOUBLE_EQ (processor.analysisResult.hits.at (0).time, 0.125);
    EXPECT_FALSE (processor.hitsEdited);

    processor.markHitsEdited();
    EXPECT_TRUE (processor.hitsEdited);
}
