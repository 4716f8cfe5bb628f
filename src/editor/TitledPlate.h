#pragma once

#include "editor/CachedArt.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plate of a right-hand or overlay panel over its whole bounds, with the panel's title in the
// accent colour, left-aligned in `titleArea` and shortened with an ellipsis when too long.
// Both are static, so they are drawn from `cache`.
inline void paintTitledPlate (juce::Graphics& g, CachedArt& cache, juce::Component& panel, float cornerRadius,
                              juce::Colour base, float rimAlpha, float rimWidth, const juce::String& title,
                              const juce::Font& font, juce::Rectangle<int> titleArea)
{
    cache.draw (g, panel.getLocalBounds(), [&] (juce::Graphics& ig, juce::Rectangle<float> area)
    {
        SkeuoPanel::paintPanel (ig, area, cornerRadius, base, rimAlpha, rimWidth);
        ig.setColour (Theme::accent);
        ig.setFont (font);
        ig.drawText (title, titleArea, juce::Justification::centredLeft, true);
    });
}
