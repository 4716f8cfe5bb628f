#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The time axis the waveform view and the piano roll share: the processor's viewZoom (1 = whole
// loop, up to 60) and viewStart (seconds, never below 0), how each view maps it onto its pixels,
// the pan and zoom gestures that write it, and the grid and zoom badge drawn over it.
namespace TimeAxis
{
constexpr double kMinZoom = 1.0;
constexpr double kMaxZoom = 60.0;
constexpr double kFallbackLoopSeconds = 4.0; // the length shown while nothing gives one

// The loop length both views lay out and clamp added hits to: the analysed duration, else the
// length of the analysed audio, else the fallback.
double loopLength (const Analysis::Result& result);

// Zoom and view start as drawn: a value that is not finite counts as the reset value.
double zoomOf (const TolvoAudioProcessor& processor);
double startOf (const TolvoAudioProcessor& processor);

// Pixels are kept within +-kPixelLimit before any integer conversion or rasterising, so a far-off
// position (the view start has no upper bound) draws nothing instead of overflowing.
constexpr double kPixelLimit = 1.0e6;
double clampPixel (double x);         // not finite: -kPixelLimit
int nearestPixel (double x);          // halves away from zero
int truncatedPixel (double x);

// A value limited to lo..hi; not finite: lo.
double clampOr (double v, double lo, double hi);

struct Axis
{
    double left = 0.0;          // x where viewStart sits
    double width = 0.0;         // pixels of the time area
    double start = 0.0;         // viewStart
    double zoom = 1.0;
    double loopSeconds = kFallbackLoopSeconds;
    double visibleSeconds = 1.0;

    double xOf (double seconds) const { return left + (seconds - start) * width / visibleSeconds; }
    double timeAt (double x) const { return start + (x - left) * visibleSeconds / std::max (width, 1.0); }
};

// The axis of a view whose time area starts at `left` and is `width` pixels wide.
Axis axisFor (const TolvoAudioProcessor& processor, double left, double width);

// Drag pan: the view start follows the mouse from where it was pressed.
void panFromPress (TolvoAudioProcessor& processor, const Axis& axis, double pressViewStart, int dx);
// Ctrl/Cmd + wheel zooms around the mouse (the time under it stays under it where possible); the
// plain wheel pans, a positive delta towards the loop's start.
void applyWheel (TolvoAudioProcessor& processor, const Axis& axis, const juce::MouseEvent& e,
                 const juce::MouseWheelDetails& wheel);
void resetToWholeLoop (TolvoAudioProcessor& processor);

// Beat grid: fine lines every grid step (when shorter than a beat and at least 4 px apart), beat
// lines, bar lines (four beats) over them; nothing without a usable tempo.
struct GridLook
{
    juce::uint8 fineAlpha, beatAlpha, barAlpha;
    bool truncateX; // else the nearest pixel
};
void paintBeatGrid (juce::Graphics& g, const Axis& axis, double bpm, int division, float top, float height,
                    GridLook look);

// The zoom badge in the bottom-right corner of `corner` while zoomed in; returns where it was drawn
// (empty when not drawn), which a press resets to the whole loop.
juce::Rectangle<float> paintZoomBadge (juce::Graphics& g, juce::Rectangle<float> corner, double zoom);
bool badgeHit (juce::Rectangle<float> badge, int mx, int my);
} // namespace TimeAxis
