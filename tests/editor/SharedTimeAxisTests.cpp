// The time axis the waveform view and the piano roll share: the same zoom and pan gestures, one
// loop length when nothing gives one, and states far outside the ordinary that neither hang the
// drawing nor reach an integer conversion.

#include "EditorTestKit.h"

#include "editor/PianoRollView.h"
#include "editor/WaveformView.h"

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using namespace EditorTestKit;

// One of the two views at its place in the editor, with where its time area lies and a point
// inside it that lands in a lane.
struct ViewUnderTest
{
    // Label for this view in failure messages and scoped traces.
    const char* name;
    std::unique_ptr<juce::Component> view;
    // Pixel x where the time area starts, and its width; at zoom 1 and start 0 the whole loop
    // length spans these width pixels, so x = left + width / 2 lands on half the length.
    double left, width;
    // A y inside the time area that falls within a lane, so clicks there add a hit instead of
    // missing every lane.
    float rowY;
    std::shared_ptr<std::vector<double>> added; // what onAddHit reported
};

// Builds the waveform view and the piano roll on one processor, so both read and write the same
// viewZoom and viewStart. Each reports added hit times into its own vector. Both time areas start
// at x = 50 and end 4 px short of the right edge (1228 − 50 − 4 = 1174, 1240 − 50 − 4 = 1186).
std::vector<ViewUnderTest> bothViews (TolvoAudioProcessor& p)
{
    // Held by both the lambda and the returned entry, so the vector outlives the view whichever is
    // destroyed first.
    auto addedByWaveform = std::make_shared<std::vector<double>>();
    auto waveform = std::make_unique<WaveformView> (p);
    waveform->setBounds (0, 0, 1228, 105);
    waveform->onAddHit = [addedByWaveform] (double t) { addedByWaveform->push_back (t); };

    auto addedByRoll = std::make_shared<std::vector<double>>();
    auto roll = std::make_unique<PianoRollView> (p);
    roll->setBounds (0, 0, 1240, 300);
    // The lane argument is dropped: these tests compare only times.
    roll->onAddHit = [addedByRoll] (double t, Inst) { addedByRoll->push_back (t); };

    std::vector<ViewUnderTest> views;
    views.push_back ({ "waveform", std::move (waveform), 50.0, 1174.0, 60.0f, addedByWaveform });
    views.push_back ({ "piano roll", std::move (roll), 50.0, 1186.0, 240.0f, addedByRoll }); // a lower lane
    return views;
}

// Sends one wheel event to the view at (x, 50) with the given deltas and modifier flags; height 50
// lies inside both views.
void wheelWith (juce::Component& view, float x, float deltaY, float deltaX, int modifiers)
{
    const Mouse m { { x, 50.0f }, { x, 50.0f }, juce::ModifierKeys::noModifiers, modifiers };
    view.mouseWheelMove (mouseEvent (view, m), wheel (deltaY, deltaX));
}
} // namespace

TEST (SharedTimeAxis, BothViewsLayOutOneLoopLengthWhenNothingGivesOne)
{
    struct Case
    {
        const char* what;
        double duration;
        size_t samples;
        double length;
    };
    // No duration and no audio falls back to 4 s. With only audio the length comes from its
    // samples, 132300 / 44100 = 3 s. A NaN duration counts as none, and a given duration wins over
    // the 3 s of audio.
    const Case cases[] = {
        { "nothing loaded", 0.0, 0, 4.0 },
        { "no duration, only audio", 0.0, 132300, 3.0 },
        { "a duration that is not a number", std::numeric_limits<double>::quiet_NaN(), 0, 4.0 },
        { "a duration", 2.5, 132300, 2.5 },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so view state from one case can't leak into the next.
        TolvoAudioProcessor p;
        p.analysisResult.duration = c.duration;
        p.analysisResult.monoAudio.assign (c.samples, 0.1f);
        auto views = bothViews (p);

        for (auto& v : views)
        {
            // The middle of the time area, then well beyond its end.
            click (*v.view, { (float) (v.left + v.width / 2.0), v.rowY });
            // Two pixels past the right end of the time area; the expected time is exactly the
            // loop length, so positions beyond the end are clamped rather than extrapolated.
            click (*v.view, { (float) (v.left + v.width + 2.0), v.rowY });
            ASSERT_EQ (v.added->size(), 2u) << v.name << ", " << c.what;
            // Near rather than equal to allow rounding in the pixel-to-time mapping.
            EXPECT_NEAR ((*v.added)[0], c.length / 2.0, 1e-9) << v.name << ", " << c.what;
            EXPECT_DOUBLE_EQ ((*v.added)[1], c.length) << v.name << ", " << c.what;
        }
    }
}

TEST (SharedTimeAxis, WheelZoomStaysInRangeAndKeepsTheTimeUnderTheMouse)
{
    TolvoAudioProcessor p;
    p.analysisResult.duration = 8.0;
    auto views = bothViews (p);

    for (auto& v : views)
    {
        SCOPED_TRACE (v.name);
        // Both views share the processor's zoom and start, so each pass resets them before driving
        // its view.
        p.viewZoom = 1.0;
        p.viewStart = 0.0;
        // 70% across the time area, rounded to a whole pixel so timeUnderMouse uses the same x the
        // view receives.
        const float x = (float) std::round (v.left + 0.7 * v.width);
        // Maps x to seconds for the 8 s loop: 8 / viewZoom seconds are visible across width
        // pixels. At zoom 1 and start 0 this point is about 0.7 × 8 = 5.6 s.
        const auto timeUnderMouse = [&] { return p.viewStart + (x - v.left) * (8.0 / p.viewZoom) / v.width; };
        const double anchor = timeUnderMouse();

        wheelWith (*v.view, x, 1.0f, 0.0f, juce::ModifierKeys::ctrlModifier);
        // One notch of positive delta with Ctrl multiplies zoom by 1.6.
        EXPECT_NEAR (p.viewZoom, 1.6, 1e-12);
        EXPECT_NEAR (timeUnderMouse(), anchor, 1e-9);

        // The command modifier zooms as Ctrl does. 1.6 ^ 13 is far above 60, so zoom stops at the
        // cap, and the time under the mouse still holds where the cap cuts a step short.
        for (int i = 0; i < 12; ++i)
            wheelWith (*v.view, x, 1.0f, 0.0f, juce::ModifierKeys::commandModifier);
        EXPECT_EQ (p.viewZoom, 60.0);
        EXPECT_NEAR (timeUnderMouse(), anchor, 1e-9);

        wheelWith (*v.view, x, 1.0e6f, 0.0f, juce::ModifierKeys::ctrlModifier); // 1.6^1e6 is no number
        EXPECT_EQ (p.viewZoom, 60.0);

        for (int i = 0; i < 20; ++i)
            wheelWith (*v.view, x, -1.0f, 0.0f, juce::ModifierKeys::ctrlModifier);
        EXPECT_EQ (p.viewZoom, 1.0);
        EXPECT_NEAR (p.viewStart, 0.0, 1e-9);

        // Zooming out where keeping the time under the mouse would start the view before 0 s.
        p.viewZoom = 4.0; // 2 s visible
        p.viewStart = 0.2;
        const float nearRight = (float) std::round (v.left + 0.9 * v.width);
        // Worked: at zoom 4 the span is 2 s, so the mouse at 0.9 sits on 0.2 + 1.8 = 2.0 s.
        // Zooming out to 4 / 1.6 = 2.5 gives a 3.2 s span. Keeping 2.0 s under the mouse would
        // need a start of 2.0 − 0.9 × 3.2 = −0.88, which is clamped to 0.
        wheelWith (*v.view, nearRight, -1.0f, 0.0f, juce::ModifierKeys::ctrlModifier);
        EXPECT_NEAR (p.viewZoom, 2.5, 1e-12);
        EXPECT_EQ (p.viewStart, 0.0);

        // Without the modifier the wheel pans by 0.6 of the visible span; a positive delta goes back.
        p.viewZoom = 4.0;
        p.viewStart = 0.0;
        wheelWith (*v.view, x, -1.0f, 0.0f, 0);
        // Pan distance scales with the delta: at a 2 s span, −1 moves forward 0.6 × 2 = 1.2 s.
        EXPECT_NEAR (p.viewStart, 1.2, 1e-12);
        wheelWith (*v.view, x, -1.0f, 0.5f, 0); // a sideways delta wins over the vertical one
        // The sideways 0.5 moves back 0.5 × 1.2 = 0.6 s, from 1.2 to 0.6.
        EXPECT_NEAR (p.viewStart, 0.6, 1e-12);
        wheelWith (*v.view, x, 3.0f, 0.0f, 0);
        // +3 would move back 3.6 s from 0.6; the start stops at 0.
        EXPECT_EQ (p.viewStart, 0.0);
    }

    // Zooming in one view moves the other: they share the axis.
    auto& waveform = static_cast<WaveformView&> (*views[0].view);
    p.viewZoom = 2.0;
    p.viewStart = 1.0;
    // Consumes whatever the earlier wheel gestures left pending, so the next call reports only new
    // changes.
    waveform.refreshFromProcessor();
    EXPECT_FALSE (waveform.refreshFromProcessor());
    // A zoom gesture in the piano roll; the waveform's next refresh returns true because the
    // shared axis changed.
    wheelWith (*views[1].view, 600.0f, 1.0f, 0.0f, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (waveform.refreshFromProcessor());
}

TEST (SharedTimeAxis, StatesFarOutsideTheOrdinaryNeitherHangNorOverflow)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* what;
        double duration, zoom, start, bpm;
        int division;
        double hitTime;
    };
    // At 1e17 neighbouring doubles are 16 apart, so adding a 0.125 s sixteenth leaves the start
    // unchanged. The other rows push start, zoom, tempo, loop length and hit time to NaN, infinity
    // or the top of the double range, and set the division to INT_MAX or a negative value.
    const Case cases[] = {
        { "view start where a grid step no longer adds", 2.0, 60.0, 1.0e17, 120.0, 16, 1.0 },
        { "view start at the edge of double", 2.0, 1.0, 1.0e300, 999.0, 64, 1.0 },
        { "view start and zoom not numbers", 2.0, nan, nan, 120.0, 16, 1.0 },
        { "infinite view start and zoom", 2.0, inf, inf, 120.0, 16, 1.0 },
        { "an enormous loop at the fastest tempo", 1.0e300, 60.0, 0.0, 999.0, 64, 1.0e299 },
        { "a tempo that is no number", 2.0, 1.0, 0.0, nan, 16, 1.0 },
        { "an infinite tempo", 2.0, 1.0, 0.0, inf, 16, 1.0 },
        { "hits at impossible times", 2.0, 2.0, 0.5, 120.0, 2147483647, nan },
        { "a hit at minus infinity", 2.0, 2.0, 0.5, 120.0, -5, -inf },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TolvoAudioProcessor p;
        auto& r = p.analysisResult;
        r.duration = c.duration;
        r.bpm = c.bpm;
        // 44100 samples holding one NaN and one infinite sample, so waveform drawing meets both.
        r.monoAudio.assign (44100, 0.25f);
        r.monoAudio[10] = std::numeric_limits<float>::quiet_NaN();
        r.monoAudio[20000] = std::numeric_limits<float>::infinity();
        // The first hit carries the case's time; the second is the one given an out-of-range lane
        // below.
        r.hits = { Analysis::makeUserHit (1, c.hitTime, snare), Analysis::makeUserHit (2, 0.5, other) };
        r.hits[0].velocity = std::numeric_limits<float>::quiet_NaN();
        r.hits[0].confidence = std::numeric_limits<float>::infinity();
        r.hits[1].suggestion = (Inst) 1000; // a damaged lane
        r.hits[1].flagged = true;
        p.exportOptions.division = c.division;
        p.playing = true;
        // Playing with a NaN playhead fraction, so the playhead drawing also meets a value that is
        // not a number.
        p.playheadFraction = std::numeric_limits<float>::quiet_NaN();

        auto views = bothViews (p);
        for (auto& v : views)
        {
            SCOPED_TRACE (v.name);
            // Set per view because the previous view's gestures changed the shared state.
            p.viewZoom = c.zoom;
            p.viewStart = c.start;

            // Paints once before the gestures and once after, so both the bad starting state and
            // whatever the gestures left get drawn.
            v.view->createComponentSnapshot (v.view->getLocalBounds());
            click (*v.view, { (float) (v.left + 300.0), v.rowY });
            drag (*v.view, { 700.0f, v.rowY }, { 500.0f, v.rowY });
            wheelWith (*v.view, 700.0f, 2.0f, 0.0f, juce::ModifierKeys::ctrlModifier);
            wheelWith (*v.view, 700.0f, -2.0f, 0.0f, 0);
            v.view->createComponentSnapshot (v.view->getLocalBounds());

            // Any hit the click or drag added has a finite, non-negative time.
            for (const double t : *v.added)
                EXPECT_TRUE (std::isfinite (t) && t >= 0.0) << t;
            EXPECT_TRUE (std::isfinite (p.viewStart) && p.viewStart >= 0.0) << p.viewStart;
            // Zoom is brought back into [1, 60] even when it started as NaN or infinity.
            EXPECT_TRUE (p.viewZoom >= 1.0 && p.viewZoom <= 60.0) << p.viewZoom;
        }
    }
}

TEST (SharedTimeAxis, BeatGridFollowsTempoAndDivision)
{
    struct Case
    {
        const char* what;
        double bpm, duration;
        int division;
        double lineAt;   // a time with a grid line, or none
        bool expected;
    };
    // At 120 BPM a beat is 0.5 s and a sixteenth 0.125 s. Over 2 s in 1174 px a sixteenth is 73.4
    // px. Over 120 s it is 1.2 px, under the 4 px limit, while a beat is 4.9 px and stays.
    const Case cases[] = {
        { "sixteenths at 120 BPM, 73 px apart", 120.0, 2.0, 16, 0.125, true },
        { "sixteenths closer than 4 px are left out", 120.0, 120.0, 16, 0.125, false },
        { "beats stay when the sixteenths go", 120.0, 120.0, 16, 0.5, true },
        { "no grid division: quarter beats", 120.0, 2.0, 0, 0.125, true },
        { "no tempo: no grid", 0.0, 2.0, 16, 0.5, false },
    };


    for (const auto& c : cases)
    {
        TolvoAudioProcessor p;
        p.analysisResult.bpm = c.bpm;
        p.analysisResult.duration = c.duration;
        p.analysisResult.monoAudio.assign (100, 0.0f);
        p.exportOptions.division = c.division;
        // Only the waveform view is checked here.
        WaveformView view (p);
        view.setBounds (0, 0, 1228, 105);

        const auto image = view.createComponentSnapshot (view.getLocalBounds());
        // Pixel column of the line; e.g. 0.125 s in a 2 s loop gives 50 + 73.4 → 123.
        const int x = (int) std::round (50.0 + c.lineAt * 1174.0 / c.duration);
        // A line shows as a colour change between its column and the column two pixels right, at
        // height 30.
        EXPECT_EQ (coloursDiffer (image.getPixelAt (x, 30), image.getPixelAt (x + 2, 30)), c.expected) << c.what;
    }
}
