#pragma once

#include <juce_graphics/juce_graphics.h>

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

constexpr int kMinPercent = 40;
constexpr int kMaxPercent = 200;
} // namespace EditorZoom
