#include "look/AppFonts.h"

// Placeholder until the embedded typefaces are in: the default typeface in each role's style.
namespace AppFonts
{
juce::Font ui (float height) { return juce::Font (height); }
juce::Font heading (float height) { return juce::Font (height, juce::Font::bold); }
juce::Font numeric (float height) { return juce::Font (height, juce::Font::bold); }
juce::Font brand (float height) { return juce::Font (height); }
juce::Font industrial (float height) { return juce::Font (height); }
} // namespace AppFonts
