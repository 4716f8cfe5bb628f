/*
 * Builds the shared time axis and applies the gestures that move it. axisFor reads the processor's
 * viewZoom, viewStart and analysis result into an Axis value, which the grid and badge painters
 * use to map seconds to pixels. Gestures write back only viewZoom and viewStart. viewStart goes
 * through storeStart, so a pan or zoom never stores a negative or non-finite start, and reads go
 * through zoomOf and startOf, so a non-finite stored value is drawn as the reset value.
 */
#include "editor/TimeAxis.h"

#include "analysis/Dsp.h"
#include "look/AppFonts.h"
#include "look/Theme.h"
#include "plugin/SaneRanges.h"

#include <algorithm>
#include <cmath>

namespace TimeAxis
{
double loopLength (const Analysis::Result& result)
{
    // A NaN, infinite or non-positive duration falls through to the audio length, which is the
    // sample count divided by the analysis rate.
    if (std::isfinite (result.duration) && result.duration > 0.0)
        return result.duration;

    if (! result.monoAudio.empty())
        return (double) result.monoAudio.size() / Dsp::kAnalysisRate;

    return kFallbackLoopSeconds;
}

double zoomOf (const TolvoAudioProcessor& processor)
{
    return std::isfinite (processor.viewZoom) ? processor.viewZoom : kMinZoom;
}

double startOf (const TolvoAudioProcessor& processor)
{
    return std::isfinite (processor.viewStart) ? processor.viewStart : 0.0;
}

double clampOr (double v, double lo, double hi)
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : lo;
}

double clampPixel (double x)
{
    if (std::isnan (x))
        return -kPixelLimit;
    return std::clamp (x, -kPixelLimit, kPixelLimit);
}

int nearestPixel (double x)
{
    return (int) std::round (clampPixel (x));
}

int truncatedPixel (double x)
{
    return (int) clampPixel (x);
}

namespace
{
    double visibleSecondsFor (double loopSeconds, double zoom)
    {
        // The loop length (at least 1 ms) divided by the zoom (at least kMinZoom), with a floor of
        // 20 ms on the result. For example, a 4 s loop at zoom 8 shows 0.5 s, and a 0.6 s loop at
        // zoom 60 would show 0.01 s, which is raised to 0.02 s.
        return std::max (std::max (loopSeconds, 0.001) / std::max (zoom, kMinZoom), 0.02);
    }

    void storeStart (TolvoAudioProcessor& processor, double start)
    {
        // NaN or infinity becomes 0 and a negative start is raised to 0; nothing bounds it from
        // above.
        processor.viewStart = std::isfinite (start) ? std::max (0.0, start) : 0.0;
    }
} // namespace

Axis axisFor (const TolvoAudioProcessor& processor, double left, double width)
{
    Axis axis;
    axis.left = left;
    axis.width = width;
    axis.start = startOf (processor);
    axis.zoom = zoomOf (processor);
    axis.loopSeconds = loopLength (processor.analysisResult);
    axis.visibleSeconds = visibleSecondsFor (axis.loopSeconds, axis.zoom);
    return axis;
}

void panFromPress (TolvoAudioProcessor& processor, const Axis& axis, double pressViewStart, int dx)
{
    // dx is the mouse travel in pixels since the press, and dragging right moves the view earlier.
    // For example, with 2 s visible over 400 px, a 100 px drag right from a press start of 3 s
    // stores 2.5 s. A width under 1 px counts as 1.
    storeStart (processor, pressViewStart - dx * axis.visibleSeconds / std::max (axis.width, 1.0));
}

void applyWheel (TolvoAudioProcessor& processor, const Axis& axis, const juce::MouseEvent& e,
                 const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown() || e.mods.isCommandDown())
    {
        const double rel = e.x - axis.left;
        const double span = std::max (axis.width, 1.0);
        // The time under the mouse before zooming, which the new start is placed around.
        const double anchor = axis.start + axis.visibleSeconds * rel / span;
        // Each wheel unit multiplies the zoom by 1.6, so a positive deltaY zooms in and a deltaY
        // of 0 leaves it unchanged.
        const double factor = std::pow (1.6, (double) wheel.deltaY);

        double zoom = axis.zoom;
        // A huge delta can make pow overflow to infinity or underflow to 0; then the zoom stays as
        // it was.
        if (std::isfinite (factor) && factor > 0.0)
            zoom = std::clamp (zoom * factor, kMinZoom, kMaxZoom);

        processor.viewZoom = zoom;
        // The anchor keeps its fraction of the width. For example, with the mouse mid-view, an
        // anchor at 3 s, and a 4 s loop going from zoom 1 to 1.6 (2.5 s shown), the start becomes
        // 3 - 0.5 * 2.5 = 1.75 s. A mouse outside the area pins the anchor to an edge, and
        // storeStart's floor at 0 can move it.
        const double frac = std::clamp (rel / span, 0.0, 1.0);
        storeStart (processor, anchor - frac * visibleSecondsFor (axis.loopSeconds, zoom));
        return;
    }

    // Horizontal wheel motion wins when there is any; each unit pans 0.6 of the visible span, and
    // a positive delta moves towards the start.
    const double d = std::abs (wheel.deltaX) > 0.0001f ? wheel.deltaX : wheel.deltaY;
    storeStart (processor, axis.start - 0.6 * axis.visibleSeconds * d);
}

void resetToWholeLoop (TolvoAudioProcessor& processor)
{
    processor.viewZoom = 1.0;
    processor.viewStart = 0.0;
}

namespace
{
    // Each line series starts at the step at or before the view start and runs to the view's end.
    // Counted rather than accumulated, so a view start far beyond the loop (where adding a step no
    // longer changes the time) cannot loop forever. The longest loop the processor holds has 1024
    // beats, so the cap only stops the drawing of lengths no loop has.
    constexpr double kMaxLinesPerSeries = 65536.0;

    void paintLineSeries (juce::Graphics& g, const Axis& axis, double step, float top, float height,
                          juce::Colour colour, bool truncateX)
    {
        const double end = axis.start + axis.visibleSeconds;
        // first is the index of the step at or before the start, and count reaches one step past
        // the end. For example, with start 1.3 s, 1 s visible and a 0.5 s step: end = 2.3, first =
        // 2 and count = ceil(1.3 / 0.5) + 1 = 4, which gives lines at 1.0, 1.5 and 2.0 before 2.5
        // breaks.
        const double first = std::floor (axis.start / step);
        const double count = std::min (std::ceil ((end - first * step) / step) + 1.0, kMaxLinesPerSeries);

        g.setColour (colour);
        for (double i = 0.0; i < count; i += 1.0)
        {
            const double t = (first + i) * step;
            if (t >= end)
                break;
            // Skips negative times, with a tiny tolerance so a line at 0 that rounds just below
            // zero still draws.
            if (t < -0.000000001)
                continue;

            const double x = axis.xOf (t);
            const int px = truncateX ? truncatedPixel (x) : nearestPixel (x);
            g.fillRect (juce::Rectangle<float> ((float) px, top, 1.0f, height));
        }
    }
} // namespace

void paintBeatGrid (juce::Graphics& g, const Axis& axis, double bpm, int division, float top, float height,
                    GridLook look)
{
    // Draws no grid without a tempo that SaneRanges accepts and that is above 1 BPM.
    if (! (SaneRanges::isSaneBpm (bpm) && bpm > 1.0))
        return;

    const double spb = 60.0 / bpm;
    // division counts grid steps per four beats. At 120 BPM (0.5 s per beat), division 16 gives
    // 0.125 s. A division of 0 or below falls back to a quarter beat.
    const double step = division > 0 ? (4.0 / division) * spb : 0.25 * spb;

    // For example, a 0.125 s step over 400 px showing 2 s is 25 px apart and draws. Fine, beat and
    // bar lines are drawn in that order, so the bars end up on top.
    if (step < spb - 0.000001 && step * axis.width / axis.visibleSeconds >= 4.0)
        paintLineSeries (g, axis, step, top, height, Theme::text.withAlpha (look.fineAlpha), look.truncateX);

    paintLineSeries (g, axis, spb, top, height, Theme::text.withAlpha (look.beatAlpha), look.truncateX);
    paintLineSeries (g, axis, 4.0 * spb, top, height, Theme::text.withAlpha (look.barAlpha), look.truncateX);
}

juce::Rectangle<float> paintZoomBadge (juce::Graphics& g, juce::Rectangle<float> corner, double zoom)
{
    // Written as a negation so that a NaN zoom also draws nothing.
    if (! (zoom > 1.01))
        return {};

    // The badge is at most 130 by 13 px, and smaller when the corner is smaller.
    const float bw = std::min (corner.getWidth(), 130.0f);
    const float bh = std::min (corner.getHeight(), 13.0f);
    const juce::Rectangle<float> area (corner.getRight() - bw, corner.getBottom() - bh, bw, bh);

    g.setColour (Theme::accent.withAlpha ((juce::uint8) 0x99));
    g.setFont (AppFonts::industrial (10.0f));
    g.drawText (juce::String (zoom, 1) + "x  (click to fit)", area, juce::Justification::centredRight, true);
    return area;
}

bool badgeHit (juce::Rectangle<float> badge, int mx, int my)
{
    return badge.contains ((float) mx, (float) my);
}
} // namespace TimeAxis
