#pragma once

#include <juce_graphics/juce_graphics.h>

// Stateless painters of the hardware look: plates, filler plates, screen wells, screws, section
// titles and the sprayed wordmark. Equal arguments always draw equal pixels.
namespace SkeuoPanel
{
void paintPanel (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour base,
                 float rimAlpha, float rimThickness);
void paintFillerPlate (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius);
void paintRecessedWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius);
void paintScrew (juce::Graphics& g, juce::Point<float> centre, float radius, int seed);
void paintSectionTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                        const juce::String& subtitle);

// Renders `text` as spray paint into a new ARGB image of (width x scale) by (height x scale) pixels.
juce::Image createSprayWordmark (const juce::String& text, const juce::Font& font, juce::Colour colour,
                                 int width, int height, float scale, int seed, bool flag);
} // namespace SkeuoPanel
