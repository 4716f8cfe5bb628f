#pragma once

#include <juce_graphics/juce_graphics.h>

// The outlines of the interface's symbol characters ("◄", "▶", "■", "⠇"), which none of the embedded
// fonts has. They come from DejaVu Sans (see src/resources/SymbolGlyphs.inc), in units of the cap
// height: y down, origin on the baseline.
namespace SymbolGlyphs
{
struct Glyph
{
    juce::juce_wchar character;
    float advance;      // advance width in cap heights
    juce::Path outline; // in cap heights
};

const std::vector<Glyph>& all();
const Glyph* find (juce::juce_wchar character); // null for any other character
} // namespace SymbolGlyphs
