/*
 * Chooses the zoom percent a window opens at, from a saved percent and the user area of a display,
 * filters the fixed zoom steps down to those whose framed window fits, and moves a window inside
 * an area. The display helpers turn a missing display into an empty optional, and each public
 * function treats an empty area, or one under 1 pixel wide or high, as no area. Sizes are worked
 * in double or in 64 bits.
 */
#include "editor/EditorZoom.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace EditorZoom
{
namespace
{
    // A whole-window fit in twentieths of the canvas size, as a percent: too small a fit gives
    // the minimum; the rest steps by 5 % up to the maximum. Worked in double, so an enormous user
    // area cannot overflow.
    double percentForFit (double fit)
    {
        // Example: fit 0.93 gives 18.6, so k is 18 and the percent is 90; fit 0.35 gives k 7,
        // under 8, so the minimum 40; fit 12 gives 1200, capped at 200.
        const double k = std::floor (20.0 * fit);
        return k < 8.0 ? (double) kMinPercent : std::min (5.0 * k, (double) kMaxPercent);
    }

    std::optional<juce::Rectangle<int>> userAreaOf (const juce::Displays::Display* display)
    {
        if (display == nullptr)
            return std::nullopt;
        return display->userArea;
    }

    std::optional<juce::Rectangle<int>> userAreaUnderMouse()
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForPoint (juce::Desktop::getMousePosition());
        // When the mouse is over no display, the primary display is used; if that is null too, the
        // result is no area.
        return userAreaOf (display != nullptr ? display : displays.getPrimaryDisplay());
    }

    // The window's side at a percent of the canvas's, in 64 bits: no canvas or area can overflow it.
    juce::int64 sideAt (int base, int percent) { return (juce::int64) std::max (base, 1) * percent / 100; }
} // namespace

int initialPercentForUserArea (std::optional<juce::Rectangle<int>> userArea, int saved, int defaultPercent,
                               int baseWidth, int baseHeight)
{
    const bool haveArea = userArea.has_value() && userArea->getWidth() >= 1 && userArea->getHeight() >= 1;
    const double baseW = std::max (baseWidth, 1);
    const double baseH = std::max (baseHeight, 1);

    // No saved percent: the fit leaves 260 pixels across and 110 down to spare, and the result
    // never exceeds defaultPercent. Example: a 1920 x 1080 area and a 1280 x 860 canvas give fits
    // 1.297 and 1.128, so 1.128, k 22 and 110; with a default of 100 the answer is 100.
    if (saved < 1)
    {
        if (! haveArea)
            return defaultPercent;

        const double fit = std::min ((userArea->getWidth() - 260.0) / baseW, (userArea->getHeight() - 110.0) / baseH);
        return (int) std::min (percentForFit (fit), (double) defaultPercent);
    }

    // No area to measure against: the saved percent is only held to 40..200.
    if (! haveArea)
        return std::clamp (saved, kMinPercent, kMaxPercent);

    // A saved percent is kept unless the window would not fit, leaving 40 pixels for the title
    // bar; percentForFit never returns more than 200, so the result stays at or under the maximum.
    const double fit = std::min (userArea->getWidth() / baseW, (userArea->getHeight() - 40.0) / baseH);
    return (int) std::min ((double) std::max (saved, kMinPercent), percentForFit (fit));
}

int initialPercent (int saved, int defaultPercent, int baseWidth, int baseHeight)
{
    return initialPercentForUserArea (userAreaUnderMouse(), saved, defaultPercent, baseWidth, baseHeight);
}

const std::vector<int>& steps()
{
    static const std::vector<int> list { 50, 60, 70, 75, 80, 90, 100, 110, 125, 150, 175, 200 };
    return list;
}

std::vector<int> stepsThatFit (std::optional<juce::Rectangle<int>> userArea, int currentPercent, int baseWidth,
                               int baseHeight)
{
    const bool haveArea = userArea.has_value() && userArea->getWidth() >= 1 && userArea->getHeight() >= 1;

    std::vector<int> fitting;
    for (const int step : steps())
    {
        const bool fits = ! haveArea
                          || (sideAt (baseWidth, step) + kFrameWidth <= userArea->getWidth()
                              && sideAt (baseHeight, step) + kFrameHeight <= userArea->getHeight());
        // The current percent stays listed even when it no longer fits, so the zoom box can still
        // show it.
        if (fits || step == currentPercent)
            fitting.push_back (step);
    }
    return fitting;
}

juce::Rectangle<int> keptOnDisplay (juce::Rectangle<int> window, juce::Rectangle<int> userArea)
{
    // The inner min pulls the window left until its right edge is inside; the outer max then wins
    // for a window wider than the area, pinning its left edge to the area's left. Example: area
    // 0..1440, window at 1300 and 800 wide: min gives 640, max keeps 640.
    const int x = std::max (userArea.getX(), std::min (window.getX(), userArea.getRight() - window.getWidth()));
    const int y = std::max (userArea.getY(), std::min (window.getY(), userArea.getBottom() - window.getHeight()));
    return window.withPosition (x, y);
}

std::optional<juce::Rectangle<int>> userAreaFor (const juce::Component& component)
{
    const auto* window = component.getTopLevelComponent();
    // A window not yet on the desktop has no screen bounds to go by.
    if (window == nullptr || ! window->isOnDesktop())
        return userAreaUnderMouse();

    return userAreaOf (juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds()));
}
} // namespace EditorZoom
