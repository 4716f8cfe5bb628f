#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Static art (plates, screen wells, the faceplate) rendered once per size, display scale and variant
// into an image, then only drawn as that image. The plates' full-size gradients cost more than
// everything else in a repaint, and the canvas repaints many times a second while an analysis runs
// or the playhead moves.
class CachedArt
{
public:
    // Paints the art into `area`, whose origin is 0, 0.
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<float> area)>;

    // Draws the art over `bounds`, rendering it first when the size, the context's pixel scale or
    // `variant` (what else the art shows) changed since the last time.
    void draw (juce::Graphics& g, juce::Rectangle<int> bounds, const Painter& paint, int variant = 0);

private:
    juce::Image image;
    juce::Rectangle<int> imageBounds;
    float imageScale = 0.0f;
    int imageVariant = 0;
};
