// The waveform view driven with real mouse events over a processor's loop state, and photographed.

#include "EditorTestKit.h"
#include "core/TestAudioFiles.h"
#include "plugin/LoopFixtures.h"
#include "support/AddressSpaceLimit.h"

#include "analysis/KnnClassifier.h"
#include "editor/WaveformView.h"
#include "look/SkeuomorphicLookAndFeel.h"
#include "look/Theme.h"

#include <cmath>
#include <functional>

namespace
{
using namespace EditorTestKit;

// The view's place in the loop panel: a plot from x 50, 1174 px wide and 97 px high.
constexpr int kWidth = 1228;
constexpr int kHeight = 105;
constexpr double kPlotW = 1174.0;

struct Calls
{
    std::vector<int> selected, deleted;
    std::vector<double> added;
};

void wire (WaveformView& view, Calls& calls)
{
    view.onSelectHit = [&calls] (int id) { calls.selected.push_back (id); };
    view.onDeleteHit = [&calls] (int id) { calls.deleted.push_back (id); };
    view.onAddHit = [&calls] (double t) { calls.added.push_back (t); };
}

// The groove's own hits, resynthesised and mixed to mono at 44.1 kHz as the analysed audio.
void giveLoopItsAudio (TolvoAudioProcessor& p)
{
    const auto stereo = p.renderResynthAudio (44100.0);
    auto& mono = p.analysisResult.monoAudio;
    mono.assign ((size_t) stereo.getNumSamples(), 0.0f);
    for (int i = 0; i < stereo.getNumSamples(); ++i)
        mono[(size_t) i] = 0.5f * (stereo.getSample (0, i) + stereo.getSample (1, i));
}

// A two-second loop at 120 BPM with hand-placed hits: two at the same pixel, a flagged one, and one
// assigned to other that the classifier thinks is a snare.
struct WaveformViewTest : ::testing::Test
{
    WaveformViewTest()
    {
        auto& r = processor.analysisResult;
        r.duration = 2.0;
        r.bpm = 120.0;
        r.monoAudio.assign (88200, 0.0f);
        for (size_t i = 0; i < r.monoAudio.size(); ++i)
            r.monoAudio[i] = 0.6f * std::sin ((float) i * 0.05f) * std::exp (-(float) (i % 22050) / 3000.0f);

        r.hits = { Analysis::makeUserHit (11, 0.5, kick), Analysis::makeUserHit (12, 0.5, hatC),
                   Analysis::makeUserHit (13, 1.0, snare), Analysis::makeUserHit (14, 1.5, other) };
        r.hits[2].flagged = true;
        r.hits[2].confidence = 0.3f;
        r.hits[3].suggestion = snare;
        r.hits[0].confidence = r.hits[1].confidence = r.hits[3].confidence = 0.9f;

        view.setBounds (0, 0, kWidth, kHeight);
        wire (view, calls);
    }

    // x of a time at zoom 1 from 0: 587 px per second.
    static float xAt (double seconds) { return (float) (50.0 + seconds * kPlotW / 2.0); }

    TolvoAudioProcessor processor;
    WaveformView view { processor };
    Calls calls;
};
} // namespace

TEST_F (WaveformViewTest, ClickNearAMarkerSelectsItAtAnyHeight)
{
    struct Case
    {
        float x, y;
        int expected;
    };
    // x(0.5) = 343.5, drawn at 344; x(1.0) = 637.
    const Case cases[] = {
        { 354.0f, 20.0f, 11 },  // 10 px off; two markers on the same pixel: the earlier in the list
        { 627.0f, 100.0f, 13 }, // 10 px off, near the bottom edge
        { 637.0f, 2.0f, 13 },   // on the marker, above the plot
    };

    for (const auto& c : cases)
    {
        calls = {};
        click (view, { c.x, c.y });
        ASSERT_EQ (calls.selected, std::vector<int> { c.expected }) << c.x;
        EXPECT_EQ (view.selectedHitId, c.expected);
        EXPECT_TRUE (calls.added.empty()) << "a press on a marker never adds";
    }

    calls = {};
    click (view, { 648.0f, 50.0f }); // 11 px off: empty space
    EXPECT_TRUE (calls.selected.empty());
    EXPECT_EQ (calls.added.size(), 1u);
}

TEST_F (WaveformViewTest, RightClickDeletesNearAMarkerAndDoesNothingElsewhere)
{
    view.selectedHitId = 11;
    rightClick (view, { 640.0f, 50.0f });
    EXPECT_EQ (calls.deleted, std::vector<int> { 13 });
    EXPECT_EQ (view.selectedHitId, 11) << "deleting leaves the selection alone";

    rightClick (view, { 900.0f, 50.0f });
    EXPECT_EQ (calls.deleted.size(), 1u);
    EXPECT_TRUE (calls.added.empty());
    EXPECT_TRUE (calls.selected.empty());
}

TEST_F (WaveformViewTest, ClickOnEmptySpaceAddsAtTheClickedTimeWithinTheLoop)
{
    struct Case
    {
        double viewStart, zoom;
        float x;
        double expected;
    };
    const Case cases[] = {
        { 0.0, 1.0, 197.0f, 147.0 * 2.0 / kPlotW },        // (x - 50) x 2 s / 1174 px
        { 0.0, 1.0, 50.0f, 0.0 },                          // the plot's left edge is 0 s
        { 0.0, 1.0, 20.0f, 0.0 },                          // left of the plot: 0 s
        { 0.0, 1.0, 1227.0f, 2.0 },                        // beyond the end: the loop's end
        { 0.5, 4.0, 197.0f, 0.5 + 147.0 * 0.5 / kPlotW },  // zoomed and panned
        { 10.0, 1.0, 700.0f, 2.0 },                        // panned past the loop's end
    };

    for (const auto& c : cases)
    {
        processor.viewStart = c.viewStart;
        processor.viewZoom = c.zoom;
        calls = {};
        click (view, { c.x, 60.0f });
        ASSERT_EQ (calls.added.size(), 1u) << c.x;
        EXPECT_NEAR (calls.added[0], c.expected, 1e-9) << c.x << " at start " << c.viewStart;
    }
}

TEST_F (WaveformViewTest, DraggingEmptySpacePansInsteadOfAdding)
{
    processor.viewZoom = 2.0; // one second visible
    drag (view, { 600.0f, 50.0f }, { 500.0f, 50.0f });
    EXPECT_TRUE (calls.added.empty());
    EXPECT_NEAR (processor.viewStart, 100.0 / kPlotW, 1e-9);

    drag (view, { 500.0f, 50.0f }, { 900.0f, 50.0f });
    EXPECT_EQ (processor.viewStart, 0.0) << "never before the loop's start";
    EXPECT_TRUE (calls.added.empty());

    drag (view, { xAt (1.0), 50.0f }, { 100.0f, 50.0f }); // a press on a marker selects, and does not pan
    EXPECT_EQ (processor.viewStart, 0.0);
    EXPECT_EQ (calls.selected.size(), 1u);
}

TEST_F (WaveformViewTest, ZoomBadgeShowsWhileZoomedAndAPressFitsTheWholeLoop)
{
    SkeuomorphicLookAndFeel laf;
    view.setLookAndFeel (&laf);

    processor.viewZoom = 1.01;
    snapshot (view, "waveform-zoom-1.01");
    EXPECT_TRUE (view.zoomBadgeArea.isEmpty());

    processor.viewZoom = 2.5;
    processor.viewStart = 0.4;
    snapshot (view, "waveform-zoomed");
    EXPECT_EQ (view.zoomBadgeArea, juce::Rectangle<float> (50.0f + 1174.0f - 130.0f, 4.0f + 97.0f - 13.0f, 130.0f, 13.0f));

    rightClick (view, { 1200.0f, 95.0f });
    EXPECT_EQ (processor.viewZoom, 1.0);
    EXPECT_EQ (processor.viewStart, 0.0);
    EXPECT_TRUE (calls.deleted.empty() && calls.added.empty());
    view.setLookAndFeel (nullptr);
}

TEST_F (WaveformViewTest, TimerRepaintsOnChangesAndAllTheWhileThePreviewPlays)
{
    EXPECT_TRUE (view.refreshFromProcessor()) << "the first tick always repaints";
    EXPECT_FALSE (view.refreshFromProcessor());

    processor.analysisResult.hits.pop_back();
    EXPECT_TRUE (view.refreshFromProcessor());
    processor.analysisResult.monoAudio[0] = 0.5f;
    EXPECT_TRUE (view.refreshFromProcessor()) << "the first sample is in the fingerprint";
    processor.viewStart = 0.25;
    EXPECT_TRUE (view.refreshFromProcessor());
    EXPECT_FALSE (view.refreshFromProcessor());

    processor.playing = true;
    EXPECT_TRUE (view.refreshFromProcessor());
    EXPECT_TRUE (view.refreshFromProcessor());
    processor.playing = false;
    EXPECT_TRUE (view.refreshFromProcessor()) << "the tick after STOP takes the playhead away";
    EXPECT_FALSE (view.refreshFromProcessor());
}

// STOP: the next tick repaints the view, and the picture it gets has no playhead.
TEST_F (WaveformViewTest, NoPlayheadAfterStop)
{
    // The playhead's green line down the plot at its x.
    const int x = (int) std::round (xAt (0.75));
    const auto isPlayhead = [x] (const juce::Image& image)
    {
        int green = 0;
        for (int y = 12; y < 95; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            green += c.getGreen() > 200 && c.getRed() < 140 ? 1 : 0;
        }
        return green > 70;
    };

    processor.playheadFraction = 0.375f; // 0.75 s, clear of the markers
    processor.playing = true;
    view.refreshFromProcessor();
    EXPECT_TRUE (isPlayhead (snapshot (view, "waveform-playing")));

    view.setVisible (true); // as the loop panel shows it: only a visible component repaints
    auto& probe = RepaintProbe::install (view);
    processor.playing = false;
    view.refreshFromProcessor();
    EXPECT_GT (probe.repaints, 0);
    EXPECT_FALSE (isPlayhead (snapshot (view, "waveform-stopped")));
    view.setCachedComponentImage (nullptr);
}

TEST_F (WaveformViewTest, MarkersTakeTheirLaneColourAndTheSuggestionOfAnUnsureHit)
{
    std::fill (processor.analysisResult.monoAudio.begin(), processor.analysisResult.monoAudio.end(), 0.0f);
    const auto image = snapshot (view, "waveform-markers");
    const auto laneColour = [] (Inst lane) { return juce::Colour (kTable[(size_t) lane].colour); };

    // Unflagged markers: solid lines at alpha 0xD9 over the dark well. The hit assigned to other shows
    // in the snare colour.
    const auto atOther = image.getPixelAt ((int) std::round (xAt (1.5)), 60);
    const auto snareColour = laneColour (snare);
    EXPECT_NEAR (atOther.getRed(), snareColour.getRed(), 40);
    EXPECT_NEAR (atOther.getGreen(), snareColour.getGreen(), 40);
    EXPECT_NEAR (atOther.getBlue(), snareColour.getBlue(), 40);

    // The flagged hit is dashed, 3 px on and 3 px off: beside the beat line on its pixel, rows of
    // the dash differ from the background a few pixels away and rows of the gaps do not.
    const int flaggedX = (int) std::round (xAt (1.0));
    int lit = 0;
    for (int y = 20; y < 80; ++y)
        lit += coloursDiffer (image.getPixelAt (flaggedX - 1, y), image.getPixelAt (flaggedX - 4, y));
    EXPECT_GT (lit, 20);
    EXPECT_LT (lit, 40);
}

// However an analysis ends, the view's next tick repaints it, and the picture no longer carries the
// analysing notice: a run that fails, cannot start or is cancelled changes nothing else the timer
// watches, and neither does one whose result is still waiting to be taken over.
TEST (WaveformViewAnalysis, TheTickAfterAnAnalysisEndsRepaintsWithoutTheNotice)
{
    const auto shortMix = [] (TolvoAudioProcessor& p)
    {
        p.analysisInput.mix = TestAudio::makeSignal (1, 1000);
        p.analysisInput.sampleRate = 44100.0;
    };

    const struct
    {
        const char* how;
        bool needsFailingAllocations;
        std::function<void (TolvoAudioProcessor&)> run; // returns once the analysis has ended
    } endings[] {
        { "failed", true, [] (TolvoAudioProcessor& p)
          {
              // A mix that claims one sample a second: the analysis cannot hold it at 44.1 kHz.
              p.analysisInput.mix = TestAudio::makeSignal (1, 1000);
              p.analysisInput.sampleRate = 1.0;
              AddressSpaceLimit limit (48 << 20);
              EXPECT_TRUE (limit.isApplied());
              p.startAnalysisThread();
              EXPECT_TRUE (LoopFixtures::waitForWorker (p, 60.0));
          } },
        { "could not start", true, [] (TolvoAudioProcessor& p)
          {
              p.analysisInput.mix.setSize (2, 8 << 20); // 64 MB to copy
              AddressSpaceLimit limit (1 << 20);
              EXPECT_TRUE (limit.isApplied());
              p.startAnalysisThread();
          } },
        { "cancelled", false, [&shortMix] (TolvoAudioProcessor& p)
          {
              shortMix (p);
              p.startAnalysisThread();
              p.stopAnalysisThread();
          } },
        { "finished", false, [&shortMix] (TolvoAudioProcessor& p)
          {
              shortMix (p);
              p.startAnalysisThread();
              EXPECT_TRUE (LoopFixtures::waitForWorker (p, 60.0));
          } },
    };

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.how);
        if (ending.needsFailingAllocations && TOLVO_TESTS_UNDER_SANITIZER)
            continue;

        TolvoAudioProcessor processor;
        processor.classifier = std::make_shared<const KnnClassifier>(); // no corpus build: runs end quickly
        WaveformView view (processor);
        view.setBounds (0, 0, kWidth, kHeight);
        view.setVisible (true); // as the loop panel shows it: only a visible component repaints

        // The last tick saw an analysis running (as a running worker shows it) and drew its notice.
        processor.analysing = true;
        EXPECT_TRUE (view.refreshFromProcessor());

        ending.run (processor);
        ASSERT_FALSE (processor.analysing.load());

        auto& probe = RepaintProbe::install (view);
        EXPECT_TRUE (view.refreshFromProcessor());
        EXPECT_GT (probe.repaints, 0);
        EXPECT_FALSE (view.refreshFromProcessor()) << "once only: nothing else changed";

        juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
        RecordingContext recorder (image);
        {
            juce::Graphics g (recorder);
            view.paintEntireComponent (g, true);
        }
        EXPECT_FALSE (recorder.text().contains ("ANALYZING")) << recorder.text();
        EXPECT_TRUE (recorder.text().startsWith ("Dropaloophere")) << recorder.text();
        view.setCachedComponentImage (nullptr);
        processor.stopAnalysisThread();
    }
}

//==============================================================================================
TEST (WaveformViewSnapshots, GrooveLoadedAndNothingLoaded)
{
    SkeuomorphicLookAndFeel laf;

    {
        TolvoAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.applyGrooveData (processor.factoryGrooves.at (0));
        giveLoopItsAudio (processor);
        ASSERT_FALSE (processor.analysisResult.monoAudio.empty());

        WaveformView view (processor);
        view.setLookAndFeel (&laf);
        view.setBounds (0, 0, kWidth, kHeight);
        view.selectedHitId = processor.analysisResult.hits.at (2).id;
        processor.playing = true;
        processor.playheadFraction = 0.3f;
        const auto image = snapshot (view, "waveform-groove");
        processor.playing = false;

        // The waveform is drawn in the accent colour about the centre line.
        int accentPixels = 0;
        for (int x = 60; x < kWidth - 10; x += 3)
            for (int y = 10; y < kHeight - 10; ++y)
            {
                const auto c = image.getPixelAt (x, y);
                accentPixels += c.getRed() > 120 && c.getGreen() > 100 && c.getBlue() < 60;
            }
        EXPECT_GT (accentPixels, 200);

        view.dragHover = true;
        snapshot (view, "waveform-groove-drop");
        view.setLookAndFeel (nullptr);
    }

    {
        TolvoAudioProcessor processor;
        WaveformView view (processor);
        view.setLookAndFeel (&laf);
        view.setBounds (0, 0, kWidth, kHeight);
        const auto empty = snapshot (view, "waveform-empty");

        // Only the prompt: text-coloured pixels in the middle, none near the ends of the plot.
        const auto brightIn = [&empty] (int x0, int x1)
        {
            int n = 0;
            for (int x = x0; x < x1; ++x)
                for (int y = 30; y < 80; ++y)
                    n += empty.getPixelAt (x, y).getBrightness() > 0.3f;
            return n;
        };
        EXPECT_GT (brightIn (kWidth / 2 - 60, kWidth / 2 + 60), 20);
        EXPECT_EQ (brightIn (60, 300), 0);

        processor.analysing = true;
        juce::Image analysing (juce::Image::ARGB, kWidth, kHeight, true);
        EditorTestKit::RecordingContext recorder (analysing);
        {
            juce::Graphics g (recorder);
            view.paintEntireComponent (g, true);
        }
        writePng (analysing, "waveform-empty-analysing");
        EXPECT_EQ (recorder.text(), "ANALYZING...") << "the notice takes the prompt's place";
        processor.analysing = false;
        view.setLookAndFeel (nullptr);
    }
}
