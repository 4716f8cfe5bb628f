#include "look/SkeuoPanel.h"

// Placeholder painters: the real drawing follows.
namespace SkeuoPanel
{
void paintPanel (juce::Graphics&, juce::Rectangle<float>, float, juce::Colour, float, float) {}
void paintFillerPlate (juce::Graphics&, juce::Rectangle<float>, float) {}
void paintRecessedWell (juce::Graphics&, juce::Rectangle<float>, float) {}
void paintScrew (juce::Graphics&, juce::Point<float>, float, int) {}
void paintSectionTitle (juce::Graphics&, juce::Rectangle<int>, const juce::String&, const juce::String&) {}

juce::Image createSprayWordmark (const juce::String&, const juce::Font&, juce::Colour, int width, int height,
                                 float scale, int, bool)
{
    return juce::Image (juce::Image::ARGB, juce::jmax (1, (int) std::lround (width * scale)),
                        juce::jmax (1, (int) std::lround (height * scale)), true);
}
} // namespace SkeuoPanel
