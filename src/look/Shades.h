#pragma once

#include <juce_graphics/juce_graphics.h>

// The neutral shades the painters lay over the palette (shadows, highlights, sheens), and the two
// ways the look gives a colour an alpha.
namespace Shades
{
inline const juce::Colour black { 0xFF000000 };
inline const juce::Colour white { 0xFFFFFFFF };
inline const juce::Colour transparentBlack { 0x00000000 };
inline const juce::Colour transparentWhite { 0x00FFFFFF };

// The colour's RGB with the alpha byte `alpha` (0 to 255).
inline juce::Colour atAlpha (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, alpha));
}

// The colour with its alpha set from a fraction, rounded to the nearest byte; fractions outside 0..1 clamp.
inline juce::Colour withAlphaFraction (juce::Colour c, float alpha)
{
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}
} // namespace Shades
