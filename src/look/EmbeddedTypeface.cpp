/*
 * Wraps a font read from memory in a CustomTypeface that loads glyphs lazily. On each request for
 * a character it tries a SymbolGlyphs outline scaled to the measured cap height, then the font's
 * own glyph and advance. For a font glyph it copies the kerning against every font character
 * loaded so far. Text is loaded character by character before any width or glyph position is
 * computed, so the base class only sees glyphs and pairs it already holds.
 */
#include "look/EmbeddedTypeface.h"

#include "look/SymbolGlyphs.h"

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace
{
float measureCapHeight (juce::Typeface& face)
{
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    face.getGlyphPositions ("H", glyphNumbers, offsets);

    juce::Path outline;
    // Glyph outlines have the baseline at y = 0 with y growing downwards, so the negated top of
    // the H's bounds is its height above the baseline.
    if (! glyphNumbers.isEmpty() && face.getOutlineForGlyph (glyphNumbers.getFirst(), outline) && ! outline.isEmpty())
        return -outline.getBounds().getY();

    return 0.7f * face.getAscent(); // a font without a capital H: a typical cap height
}

// The framework's FreeType typeface dereferences a face that FreeType could not open, so data that
// is no font must be turned away before it gets there.
bool isReadableFont (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;
#if JUCE_LINUX || JUCE_BSD
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;
    FT_Face face = nullptr;
    // A throwaway FreeType library opens the data and is released at once; only whether the open
    // succeeded is kept. Other platforms check only for null or empty data.
    const auto opened = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;
    if (opened)
        FT_Done_Face (face);
    FT_Done_FreeType (library);
    return opened;
#else
    return true;
#endif
}
} // namespace

juce::Typeface::Ptr EmbeddedTypeface::create (const void* fontData, size_t fontDataSize)
{
    if (! isReadableFont (fontData, fontDataSize))
        return nullptr;

    auto face = juce::Typeface::createSystemTypefaceFor (fontData, fontDataSize);
    // An unnamed face is turned away because the look-and-feel finds embedded faces again by their
    // name.
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;

    return new EmbeddedTypeface (face);
}

EmbeddedTypeface::EmbeddedTypeface (juce::Typeface::Ptr fontFace)
    : face (std::move (fontFace)), capHeight (measureCapHeight (*face))
{
    // Name, style and ascent come from the wrapped face, so the framework treats this typeface as
    // that family. Characters that cannot be loaded fall back to a space.
    setCharacteristics (face->getName(), face->getStyle(), face->getAscent(), L' ');
}

// A character's kerning pairs are only known once both characters are loaded, so every character
// of a text is loaded before the text is measured.
float EmbeddedTypeface::getStringWidth (const juce::String& text)
{
    loadCharactersOf (text);
    return CustomTypeface::getStringWidth (text);
}

void EmbeddedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    loadCharactersOf (text);
    CustomTypeface::getGlyphPositions (text, glyphs, xOffsets);
}

void EmbeddedTypeface::loadCharactersOf (const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto character = t.getAndAdvance();
        if (loaded.count (character) == 0)
            loadGlyphIfPossible (character);
    }
}

bool EmbeddedTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    if (loaded.count (character) != 0)
        return false;
    // Symbols are tried first, so a SymbolGlyphs outline replaces the font's own glyph for the
    // same character. A character found in neither source is not recorded, so it is tried again on
    // every later request.
    if (! (addSymbolGlyph (character) || addFontGlyph (character)))
        return false;
    loaded.insert (character);
    return true;
}

bool EmbeddedTypeface::addSymbolGlyph (juce::juce_wchar character)
{
    const auto* symbol = SymbolGlyphs::find (character);
    if (symbol == nullptr)
        return false;

    auto outline = symbol->outline;
    // Symbol outlines and advances are given in cap-height units. With a cap height of 0.7 and an
    // advance of 1.2, the glyph advances 0.84.
    outline.applyTransform (juce::AffineTransform::scale (capHeight));
    addGlyph (character, outline, symbol->advance * capHeight);
    return true;
}

bool EmbeddedTypeface::addFontGlyph (juce::juce_wchar character)
{
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    face->getGlyphPositions (juce::String::charToString (character), glyphNumbers, offsets);
    // The second offset is where a following glyph would start, that is, the glyph's advance.
    // Without it there is no advance to store.
    if (glyphNumbers.isEmpty() || offsets.size() < 2)
        return false;

    juce::Path outline;
    face->getOutlineForGlyph (glyphNumbers.getFirst(), outline);
    addGlyph (character, outline, offsets[1]);

    // Kerning pairs between the new character and every one loaded before, both ways round.
    fontCharacters.push_back (character);
    // The new character is already in the list, so it is paired with itself once, and with each
    // earlier character in both orders. The n-th font character therefore queries 2n − 1 pairs.
    for (auto other : fontCharacters)
    {
        addKerningFromFont (character, other);
        if (other != character)
            addKerningFromFont (other, character);
    }
    return true;
}

void EmbeddedTypeface::addKerningFromFont (juce::juce_wchar first, juce::juce_wchar second)
{
    const auto firstOnly = juce::String::charToString (first);
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    face->getGlyphPositions (firstOnly + juce::String::charToString (second), glyphNumbers, offsets);
    if (offsets.size() < 2)
        return;

    // The difference between where the second glyph starts in the pair and the first character's
    // own width is the kerning. For example, 0.52 − 0.55 gives −0.03. Differences under a
    // millionth count as none and add no pair.
    const auto extra = offsets[1] - face->getStringWidth (firstOnly);
    if (std::abs (extra) > 1.0e-6f)
        addKerningPair (first, second, extra);
}
