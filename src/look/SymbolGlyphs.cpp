/*
 * Builds the symbol glyph table once, on the first call to all(), by parsing each embedded Path
 * string into a Glyph; find then scans that table in order and returns the first glyph with a
 * matching character.
 */
#include "look/SymbolGlyphs.h"

namespace SymbolGlyphs
{
namespace
{
struct GlyphData
{
    juce::juce_wchar character;
    float advance;
    const char* outline; // juce::Path string
};

constexpr GlyphData glyphData[] = {
#include "resources/SymbolGlyphs.inc"
};

std::vector<Glyph> makeGlyphs()
{
    std::vector<Glyph> glyphs;
    for (const auto& data : glyphData)
    {
        Glyph glyph { data.character, data.advance, {} };
        glyph.outline.restoreFromString (data.outline);
        glyphs.push_back (std::move (glyph));
    }
    return glyphs;
}
} // namespace

const std::vector<Glyph>& all()
{
    // A function-local static is built only once, even with concurrent first calls, so pointers
    // returned by find stay valid for the rest of the program.
    static const std::vector<Glyph> glyphs = makeGlyphs();
    return glyphs;
}

const Glyph* find (juce::juce_wchar character)
{
    for (const auto& glyph : all())
        if (glyph.character == character)
            return &glyph;
    return nullptr;
}
} // namespace SymbolGlyphs
