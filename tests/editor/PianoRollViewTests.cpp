// The piano roll driven with real mouse events over a processor's loop state, and photographed.

#include "EditorTestKit.h"

#include "editor/PianoRollView.h"
#include "look/SkeuomorphicLookAndFeel.h"

#include <cmath>
#include <functional>

namespace
{
using namespace EditorTestKit;

// The roll's place in the editor (1240 x 300): lanes from y 22, 233 px high; the velocity strip
// from y 258 to 298; the time area from x 50, 1186 px wide.
constexpr int kWidth = 1240;
constexpr int kHeight = 300;
constexpr double kTimeW = 1186.0;
constexpr float kLanesTop = 22.0f;
constexpr float kLanesH = 233.0f;
constexpr float kVelTop = 258.0f;
constexpr float kVelBottom = 298.0f;

struct CountingListener : TolvoAudioProcessor::Listener
{
    void tolvOStateChanged() override { ++count; }
    int count = 0;
};

// A two-second loop at 120 BPM: a closed hat and a kick at 0.5 s, a snare at 1.0 s and a hit
// assigned to other that the classifier thinks is a snare at 1.5 s. Lanes shown top to bottom:
// HAT C, SNARE, KICK.
struct PianoRollTest : ::testing::Test
{
    PianoRollTest()
    {
        auto& r = processor.analysisResult;
        r.duration = 2.0;
        r.bpm = 120.0;
        r.hits = { Analysis::makeUserHit (11, 0.5, kick, 0.5f), Analysis::makeUserHit (12, 0.5, hatC, 0.5f),
                   Analysis::makeUserHit (13, 1.0, snare, 0.5f), Analysis::makeUserHit (14, 1.5, other, 0.5f) };
        r.hits[3].suggestion = snare;
        for (auto& h : r.hits)
            h.user = false;
        processor.updateLaneVisibilityFromHits();
        processor.refreshPreviewHits();
        processor.listeners.add (&listener);

        view.setBounds (0, 0, kWidth, kHeight);
        view.onSelectHit = [this] (int id) { selected.push_back (id); };
        view.onDeleteHit = [this] (int id) { deleted.push_back (id); };
        view.onAddHit = [this] (double t, Inst lane) { added.push_back ({ t, lane }); };
    }

    ~PianoRollTest() override { processor.listeners.remove (&listener); }

    static float xAt (double seconds) { return (float) (50.0 + seconds * kTimeW / 2.0); }
    static float rowMiddle (int row, int rows) { return kLanesTop + kLanesH * ((float) row + 0.5f) / (float) rows; }

    const Analysis::Hit& hit (int id) const
    {
        for (const auto& h : processor.analysisResult.hits)
            if (h.id == id)
                return h;
        throw std::runtime_error ("no such hit");
    }

    TolvoAudioProcessor processor;
    CountingListener listener;
    PianoRollView view { processor };
    std::vector<int> selected, deleted;
    std::vector<std::pair<double, Inst>> added;
};
} // namespace

TEST_F (PianoRollTest, VisibleOrderFollowsTheLaneTableOrder)
{
    EXPECT_EQ (view.buildVisibleOrder(), (std::vector<Inst> { hatC, snare, kick }));

    processor.laneVisible.fill (false);
    const auto all = view.buildVisibleOrder();
    EXPECT_EQ (all, std::vector<Inst> (PianoRollView::kOrder.begin(), PianoRollView::kOrder.end()))
        << "with no lane visible every lane is shown";
    EXPECT_EQ (all.front(), crash);
    EXPECT_EQ (all.back(), other);

    // One visible lane fills the whole height of the lanes.
    processor.laneVisible[(size_t) tomM] = true;
    for (const float y : { kLanesTop + 1.0f, kLanesTop + kLanesH - 1.0f })
        click (view, { 900.0f, y });
    ASSERT_EQ (added.size(), 2u);
    EXPECT_EQ (added[0].second, tomM);
    EXPECT_EQ (added[1].second, tomM);
}

TEST_F (PianoRollTest, ClickSelectsAHitInItsOwnRowOnly)
{
    struct Case
    {
        float x;
        int row;
        int expected; // -1: nothing selected
    };
    const Case cases[] = {
        { 358.0f, 0, 12 },            // the hat (bar at 346.5), 11.5 px off
        { 335.0f, 2, 11 },            // the kick at the same time, in its own row
        { xAt (1.5), 1, 14 },         // assigned to other, shown and picked in the snare row
        { xAt (1.0) + 12.0f, 1, 13 }, // the snare (bar at 643), 12 px off
        { xAt (1.0) + 13.0f, 1, -1 }, // 13 px off: empty space
        { xAt (1.0), 2, -1 },         // the snare's time in the kick row
    };

    for (const auto& c : cases)
    {
        selected.clear();
        click (view, { c.x, rowMiddle (c.row, 3) });
        if (c.expected < 0)
            EXPECT_TRUE (selected.empty()) << c.x;
        else
        {
            EXPECT_EQ (selected, std::vector<int> { c.expected }) << c.x;
            EXPECT_EQ (view.selectedHitId, c.expected);
        }
    }

    // Hiding the snare lane hides the unsure hit too.
    processor.laneVisible[(size_t) snare] = false;
    selected.clear();
    for (int row = 0; row < 2; ++row)
        click (view, { xAt (1.5), rowMiddle (row, 2) });
    EXPECT_TRUE (selected.empty());
}

TEST_F (PianoRollTest, RightClickDeletesNearAHitAndDoesNothingOnEmptySpace)
{
    rightClick (view, { xAt (1.0) + 10.0f, rowMiddle (1, 3) });
    rightClick (view, { xAt (1.5) + 9.0f, kVelTop + 20.0f }); // in the velocity strip, 10 px reach
    EXPECT_EQ (deleted, (std::vector<int> { 13, 14 }));

    rightClick (view, { 700.0f, rowMiddle (1, 3) });
    rightClick (view, { xAt (1.5) + 11.0f, kVelTop + 20.0f });
    EXPECT_EQ (deleted.size(), 2u);
    EXPECT_TRUE (added.empty());
    EXPECT_TRUE (selected.empty());
}

TEST_F (PianoRollTest, ClickOnEmptyLaneSpaceAddsThatLanesHitAtTheClickedTime)
{
    struct Case
    {
        double viewStart, zoom;
        float x;
        int row;
        double expected;
        Inst lane;
    };
    const Case cases[] = {
        { 0.0, 1.0, 200.0f, 0, 150.0 * 2.0 / kTimeW, hatC },
        { 0.0, 1.0, 900.0f, 2, 850.0 * 2.0 / kTimeW, kick },
        { 0.0, 1.0, 1238.0f, 1, 2.0, snare },          // beyond the end of the time area: the loop's end
        { 0.5, 4.0, 200.0f, 1, 0.5 + 150.0 * 0.5 / kTimeW, snare },
        { 10.0, 1.0, 400.0f, 0, 2.0, hatC },           // panned past the end of the loop
    };

    for (const auto& c : cases)
    {
        processor.viewStart = c.viewStart;
        processor.viewZoom = c.zoom;
        added.clear();
        click (view, { c.x, rowMiddle (c.row, 3) });
        ASSERT_EQ (added.size(), 1u) << c.x;
        EXPECT_NEAR (added[0].first, c.expected, 1e-9) << c.x;
        EXPECT_EQ (added[0].second, c.lane) << c.x;
    }

    // The title strip, the label column and the velocity strip add nothing.
    added.clear();
    processor.viewStart = 0.0;
    processor.viewZoom = 1.0;
    click (view, { 700.0f, 10.0f });
    click (view, { 30.0f, rowMiddle (1, 3) });
    click (view, { 700.0f, kVelTop + 20.0f });
    EXPECT_TRUE (added.empty());
}

TEST_F (PianoRollTest, DraggingEmptySpacePansInsteadOfAdding)
{
    processor.viewZoom = 2.0; // one second visible
    drag (view, { 700.0f, rowMiddle (2, 3) }, { 600.0f, rowMiddle (0, 3) });
    EXPECT_TRUE (added.empty());
    EXPECT_NEAR (processor.viewStart, 100.0 / kTimeW, 1e-9);

    drag (view, { 600.0f, rowMiddle (2, 3) }, { 1000.0f, rowMiddle (2, 3) });
    EXPECT_EQ (processor.viewStart, 0.0);
    EXPECT_TRUE (added.empty());
}

TEST_F (PianoRollTest, VelocityDragEditsTheHitAndRepublishesThePreview)
{
    const auto snareVelocityInPreview = [this]
    {
        for (const auto& h : processor.previewHits.load()->hits)
            if (h.inst == snare && std::abs (h.beat - 2.0) < 1e-9)
                return h.velocity;
        return -1.0f;
    };
    ASSERT_FLOAT_EQ (snareVelocityInPreview(), 0.5f);

    const float x = xAt (1.0) + 5.0f;
    ASSERT_FALSE (processor.hitsEdited);
    view.mouseDown (mouseEvent (view, { { x, kVelTop + 10.0f }, { x, kVelTop + 10.0f } }));
    EXPECT_EQ (view.velocityDragHitId, 13);
    EXPECT_EQ (view.selectedHitId, 13);
    EXPECT_EQ (selected, std::vector<int> { 13 });
    EXPECT_FLOAT_EQ (hit (13).velocity, 0.75f); // 30 of the strip's 40 px
    EXPECT_TRUE (hit (13).user);
    EXPECT_TRUE (processor.hitsEdited) << "the groove browser asks before replacing edited hits";
    EXPECT_FLOAT_EQ (snareVelocityInPreview(), 0.75f);
    EXPECT_EQ (listener.count, 1);

    const struct
    {
        float y;
        float velocity;
    } moves[] = { { kVelBottom - 10.0f, 0.25f }, { 5.0f, 1.0f }, { 400.0f, 0.0f } };
    for (const auto& m : moves)
    {
        view.mouseDrag (mouseEvent (view, { { x + 30.0f, m.y }, { x, kVelTop + 10.0f },
                                            juce::ModifierKeys::leftButtonModifier, 0, true }));
        EXPECT_FLOAT_EQ (hit (13).velocity, m.velocity) << m.y;
        EXPECT_FLOAT_EQ (snareVelocityInPreview(), m.velocity) << m.y;
    }
    EXPECT_EQ (listener.count, 4);

    view.mouseUp (mouseEvent (view, { { x + 30.0f, 400.0f }, { x, kVelTop + 10.0f },
                                      juce::ModifierKeys::leftButtonModifier, 0, true }));
    EXPECT_EQ (view.velocityDragHitId, -1);
    EXPECT_EQ (processor.viewStart, 0.0) << "a press on the strip never pans";
    EXPECT_TRUE (added.empty());
    EXPECT_FLOAT_EQ (hit (11).velocity, 0.5f);
}

TEST_F (PianoRollTest, ZoomBadgeShowsWhileZoomedAndAPressFitsTheWholeLoop)
{
    SkeuomorphicLookAndFeel laf;
    view.setLookAndFeel (&laf);

    snapshot (view, "pianoroll-zoom-1");
    EXPECT_TRUE (view.zoomBadgeArea.isEmpty());
    click (view, { 1200.0f, kLanesTop + kLanesH - 5.0f });
    EXPECT_EQ (added.size(), 1u) << "at zoom 1 the same press is an ordinary press";

    processor.viewZoom = 2.5;
    processor.viewStart = 0.7;
    snapshot (view, "pianoroll-zoomed");
    EXPECT_EQ (view.zoomBadgeArea, juce::Rectangle<float> (4.0f + 1232.0f - 130.0f, kLanesTop + kLanesH - 13.0f, 130.0f, 13.0f));

    click (view, { 1200.0f, kLanesTop + kLanesH - 5.0f });
    EXPECT_EQ (processor.viewZoom, 1.0);
    EXPECT_EQ (processor.viewStart, 0.0);
    EXPECT_EQ (added.size(), 1u);
    view.setLookAndFeel (nullptr);
}

TEST_F (PianoRollTest, ItsKeptDrawingFollowsEveryChangeItShows)
{
    // Each change keeps the number of hits: the drawing must still be redone, as a new view draws it.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "velocity", [this] { processor.analysisResult.hits[0].velocity = 0.9f; } },
        { "time", [this] { processor.analysisResult.hits[2].time = 1.25; } },
        { "lane", [this] { processor.analysisResult.hits[2].inst = kick; } },
        { "suggestion", [this] { processor.analysisResult.hits[3].suggestion = hatC; } },
        { "flag", [this] { processor.analysisResult.hits[3].flagged = true; } },
        { "selection", [this] { view.selectedHitId = 13; } },
        { "grid", [this] { processor.exportOptions.division = 16; } },
        { "tempo", [this] { processor.analysisResult.bpm = 90.0; } },
        { "zoom", [this] { processor.viewZoom = 2.0; } },
        { "start", [this] { processor.viewStart = 0.4; } },
        { "lane shown", [this] { processor.laneVisible[(size_t) tomH] = true; } },
    };

    const auto render = [] (PianoRollView& v) { return v.createComponentSnapshot (v.getLocalBounds()); };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        render (view);
        change();
        PianoRollView fresh (processor);
        fresh.selectedHitId = view.selectedHitId;
        fresh.setBounds (view.getBounds());
        EXPECT_TRUE (samePixels (render (view), render (fresh)));
    }
}

TEST_F (PianoRollTest, TimerRepaintsOnChangesAndWhileAnalysing)
{
    EXPECT_TRUE (view.refreshFromProcessor());
    EXPECT_FALSE (view.refreshFromProcessor());

    processor.laneVisible[(size_t) ride] = true;
    EXPECT_TRUE (view.refreshFromProcessor());
    processor.viewZoom = 3.0;
    EXPECT_TRUE (view.refreshFromProcessor());
    processor.analysisResult.hits.pop_back();
    EXPECT_TRUE (view.refreshFromProcessor());
    EXPECT_FALSE (view.refreshFromProcessor());

    processor.analysing = true;
    EXPECT_TRUE (view.refreshFromProcessor());
    EXPECT_TRUE (view.refreshFromProcessor());
    processor.analysing = false;
    EXPECT_FALSE (view.refreshFromProcessor());
}

//==============================================================================================
TEST (PianoRollSnapshots, GrooveLoadedAndNothingLoaded)
{
    SkeuomorphicLookAndFeel laf;

    {
        TolvoAudioProcessor processor;
        processor.applyGrooveData (processor.factoryGrooves.at (0));
        PianoRollView view (processor);
        view.setLookAndFeel (&laf);
        view.setBounds (0, 0, kWidth, kHeight);
        const auto& hits = processor.analysisResult.hits;
        ASSERT_GT (hits.size(), 4u);
        view.selectedHitId = hits[3].id;
        const auto image = snapshot (view, "pianoroll-groove");

        // Every hit's bar shows in its lane's colour at its time, in its row.
        const auto order = view.buildVisibleOrder();
        const float rowH = kLanesH / (float) order.size();
        for (const auto& h : hits)
        {
            const auto row = std::find (order.begin(), order.end(), h.inst) - order.begin();
            const int x = (int) (50.0 + h.time * kTimeW / processor.analysisResult.duration) + 8;
            const int y = (int) (kLanesTop + rowH * ((float) row + 0.5f));
            const auto seen = image.getPixelAt (x, y);
            const auto lane = juce::Colour (kTable[(size_t) h.inst].colour);
            EXPECT_LT (std::abs (seen.getHue() - lane.getHue()), 0.05f) << kTable[(size_t) h.inst].key << " at " << h.time;
        }
        view.setLookAndFeel (nullptr);
    }

    {
        TolvoAudioProcessor processor;
        PianoRollView view (processor);
        view.setLookAndFeel (&laf);
        view.setBounds (0, 0, kWidth, kHeight);
        EXPECT_EQ (view.buildVisibleOrder().size(), (size_t) kNumInst);
        snapshot (view, "pianoroll-empty");
        view.setLookAndFeel (nullptr);
    }
}

//==============================================================================================
namespace
{
// The rows of text pixels in the label column (x 7 to 46) of row `row`: those that differ from the
// column's background at x 5 on the same line. Returns the first and last such line, or {-1, -1}.
std::pair<int, int> labelInkLines (const juce::Image& image, float top, float rowH)
{
    int first = -1, last = -1;
    for (int y = (int) top; y < (int) (top + rowH); ++y)
        for (int x = 7; x < 47; ++x)
            if (coloursDiffer (image.getPixelAt (x, y), image.getPixelAt (5, y)))
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return { first, last };
}
} // namespace

// With all twenty lanes the captions stay readable: drawn at least 8 px high (capitals at least
// 5 px of ink) and inside their own rows. Snapshots at the canvas size and at the window's default
// 80 % kept as artefacts.
TEST (PianoRollSnapshots, AllTwentyLanesKeepTheirCaptionsReadable)
{
    SkeuomorphicLookAndFeel laf;
    TolvoAudioProcessor processor;
    auto& r = processor.analysisResult;
    r.duration = 2.0;
    r.bpm = 120.0;
    for (size_t i = 0; i < PianoRollView::kOrder.size(); ++i)
        r.hits.push_back (Analysis::makeUserHit ((int) i + 1, 0.1 * (double) i, PianoRollView::kOrder[i], 0.8f));
    processor.updateLaneVisibilityFromHits();

    PianoRollView view (processor);
    view.setLookAndFeel (&laf);
    view.setBounds (0, 0, kWidth, kHeight);
    ASSERT_EQ (view.buildVisibleOrder().size(), (size_t) kNumInst);
    const auto image = snapshot (view, "pianoroll-all-lanes");
    snapshot (view, "pianoroll-all-lanes-80-percent", 0.8f);

    const float rowH = kLanesH / (float) kNumInst;
    for (int row = 0; row < kNumInst; ++row)
    {
        const float top = kLanesTop + rowH * (float) row;
        const auto [first, last] = labelInkLines (image, top, rowH);
        const auto name = kTable[(size_t) PianoRollView::kOrder[(size_t) row]].shortName;
        ASSERT_GE (first, 0) << name;
        EXPECT_GE (last - first + 1, 5) << name << ": capitals of an 8 px caption";
        EXPECT_GE ((float) first, top) << name;
        EXPECT_LT ((float) last, top + rowH) << name;
    }
}

// Trap Basic: sixteenth-note hats over four bars, 18.5 px apart, with kicks, claps and open hats on
// some of the same sixteenths. Each hat bar ends before the next one starts, with dark space between;
// in the velocity strip, which holds every lane's bars, each sixteenth's bars stay apart likewise.
TEST (PianoRollSnapshots, DenseHatsStayApart)
{
    SkeuomorphicLookAndFeel laf;
    TolvoAudioProcessor processor;
    const auto& grooves = processor.factoryGrooves;
    const auto trap = std::find_if (grooves.begin(), grooves.end(), [] (const auto& g) { return g.name == "Trap Basic"; });
    ASSERT_NE (trap, grooves.end());
    processor.applyGrooveData (*trap);
    const auto& hits = processor.analysisResult.hits;
    ASSERT_EQ (std::count_if (hits.begin(), hits.end(), [] (const auto& h) { return h.inst == hatC; }), 64);

    PianoRollView view (processor);
    view.setLookAndFeel (&laf);
    view.setBounds (0, 0, kWidth, kHeight);
    const auto image = snapshot (view, "pianoroll-trap-basic");
    snapshot (view, "pianoroll-trap-basic-80-percent", 0.8f);

    const auto order = view.buildVisibleOrder();
    const auto hatRow = std::find (order.begin(), order.end(), hatC) - order.begin();
    ASSERT_LT (hatRow, (long) order.size());
    const float rowH = kLanesH / (float) order.size();
    const int hatY = (int) (kLanesTop + rowH * ((float) hatRow + 0.5f));
    const auto hatColour = juce::Colour (kTable[(size_t) hatC].colour);

    const auto inHatColour = [&] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return std::abs (c.getHue() - hatColour.getHue()) < 0.05f && c.getSaturation() > 0.5f && c.getBrightness() > 0.5f;
    };
    const int stripY = (int) kVelBottom - 3;
    const auto inAnyBar = [&] (int x, int y) { return coloursDiffer (image.getPixelAt (x, y), image.getPixelAt (5, y)); };

    for (const auto& [y, lit] : { std::pair<int, std::function<bool (int, int)>> { hatY, inHatColour },
                                  std::pair<int, std::function<bool (int, int)>> { stripY, inAnyBar } })
    {
        std::vector<std::pair<int, int>> runs; // each run's first and last x
        for (int x = 50, inRun = 0; x < kWidth - 4; ++x)
        {
            const bool on = lit (x, y);
            if (on && ! inRun)
                runs.push_back ({ x, x });
            if (on)
                runs.back().second = x;
            inRun = on;
        }
        EXPECT_EQ (runs.size(), 64u) << "at y " << y << ": one run per sixteenth, none merged";
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_GE (runs[i].first - runs[i - 1].second, 3) << "at y " << y << ", sixteenth " << i;
    }
}
