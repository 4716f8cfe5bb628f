#pragma once

#include <juce_graphics/juce_graphics.h>

// The faceplate's wear overlay (brushed grain, speckles, grime, blotches, scratches, edge wear and
// gouges) over the 1280 x 860 canvas, rendered at twice that size. Fixed seed: every window and every
// run gets the same pixels.
namespace FaceplateTexture
{
constexpr int kWidth = 2560;
constexpr int kHeight = 1720;
constexpr int kSpeckles = kWidth * kHeight / 700;

juce::Image render();
} // namespace FaceplateTexture
