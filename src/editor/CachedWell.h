#pragma once

#include <juce_graphics/juce_graphics.h>

// The recessed screen well behind a view, rendered once per size and display scale and then drawn
// as an image. The well is static art, and its full-size gradient costs about as much as the rest
// of a repaint that the playhead asks for twenty times a second.
class CachedWell
{
public:
    explicit CachedWell (float cornerRadius) : corner (cornerRadius) {}

    void draw (juce::Graphics& g, juce::Rectangle<int> bounds);

private:
    float corner;
    juce::Image image;
    juce::Rectangle<int> imageBounds;
    float imageScale = 0.0f;
};
