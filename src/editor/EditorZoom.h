#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// The window's zoom: the percent a new window opens at, and the steps the zoom box offers.
namespace EditorZoom
{
// The first zoom percent for a canvas of baseWidth x baseHeight, from the user area of the display
// under the mouse (or the main display). `saved` below 1 means no percent is stored.
int initialPercent (int saved, int defaultPercent, int baseWidth, int baseHeight);

// The same choice for a given user area (the screen less menu bar and dock); no area: no display.
int initialPercentForUserArea (std::optional<juce::Rectangle<int>> userArea, int saved, int defaultPercent,
                               int baseWidth, int baseHeight);

// 50, 60, 70, 75, 80, 90, 100, 110, 125, 150, 175, 200.
const std::vector<int>& steps();

// Room a window needs around the canvas for its border and title bar.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 40;

// The steps at which a window of the canvas, frame included, fits the user area, in order; the
// current percent stays among them when it is a step, whatever the area. No area: every step.
std::vector<int> stepsThatFit (std::optional<juce::Rectangle<int>> userArea, int currentPercent, int baseWidth,
                               int baseHeight);

// The window moved, at its size, to lie inside the user area; one larger than the area keeps its
// top-left corner (with the title bar) in the area.
juce::Rectangle<int> keptOnDisplay (juce::Rectangle<int> window, juce::Rectangle<int> userArea);

// The user area of the display that shows the component's window; for a component not on screen yet,
// of the display under the mouse (or the main display). None when no display is known.
std::optional<juce::Rectangle<int>> userAreaFor (const juce::Component&);

constexpr int kMinPercent = 40;
constexpr int kMaxPercent = 200;
} // namespace EditorZoom
