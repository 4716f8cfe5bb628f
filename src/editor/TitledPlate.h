#pragma once

#include "look/SkeuoPanel.h"
#include "look/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plate of a right-hand or overlay panel over its whole bounds, with the panel's title in the
// accent colour, left-aligned in `titleArea` and shortened with an ellipsis when too long.
inline void paintTitledPlate (juce::Graphics& g, juce::Component& panel, float cornerRadius, juce::Colour base,
                              float rimAlpha, float rimWidth, const juce::String& title, const juce::Font& font,
                              juce::Rectangle<int> titleArea)
{
    SkeuoPanel::paintPanel (g, panel.getLocalBounds().toFloat(), cornerRadius, base, rimAlpha, rimWidth);
    g.setColour (Theme::accent);
    g.setFont (font);
    g.drawText (title, titleArea, juce::Justification::centredLeft, true);
}
