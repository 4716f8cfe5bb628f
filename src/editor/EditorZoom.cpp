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
        const double k = std::floor (20.0 * fit);
        return k < 8.0 ? (double) kMinPercent : std::min (5.0 * k, (double) kMaxPercent);
    }
} // namespace

int initialPercentForUserArea (std::optional<juce::Rectangle<int>> userArea, int saved, int defaultPercent,
                               int baseWidth, int baseHeight)
{
    const bool haveArea = userArea.has_value() && userArea->getWidth() >= 1 && userArea->getHeight() >= 1;
    const double baseW = std::max (baseWidth, 1);
    const double baseH = std::max (baseHeight, 1);

    if (saved < 1)
    {
        if (! haveArea)
            return defaultPercent;

        const double fit = std::min ((userArea->getWidth() - 260.0) / baseW, (userArea->getHeight() - 110.0) / baseH);
        return (int) std::min (percentForFit (fit), (double) defaultPercent);
    }

    if (! haveArea)
        return std::clamp (saved, kMinPercent, kMaxPercent);

    const double fit = std::min (userArea->getWidth() / baseW, (userArea->getHeight() - 40.0) / baseH);
    return (int) std::min ((double) std::max (saved, kMinPercent), percentForFit (fit));
}

int initialPercent (int saved, int defaultPercent, int baseWidth, int baseHeight)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint (juce::Desktop::getMousePosition());

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    std::optional<juce::Rectangle<int>> userArea;
    if (display != nullptr)
        userArea = display->userArea;

    return initialPercentForUserArea (userArea, saved, defaultPercent, baseWidth, baseHeight);
}

const std::vector<int>& steps()
{
    static const std::vector<int> list { 50, 60, 70, 75, 80, 90, 100, 110, 125, 150, 175, 200 };
    return list;
}
} // namespace EditorZoom
