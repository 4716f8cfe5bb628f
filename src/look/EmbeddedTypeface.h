#pragma once

#include <juce_graphics/juce_graphics.h>

#include <set>

// A typeface made from font file data that also draws the interface's symbol characters: it takes
// every glyph, advance and kerning pair from the font and adds the outlines of SymbolGlyphs, sized
// to the font's cap height. The framework has no glyph fallback, so without this those characters
// would be drawn as the font's missing-glyph box.
class EmbeddedTypeface : public juce::CustomTypeface
{
public:
    // Null when the data is not a font the framework can read.
    static juce::Typeface::Ptr create (const void* fontData, size_t fontDataSize);

    explicit EmbeddedTypeface (juce::Typeface::Ptr fontFace);

    float getStringWidth (const juce::String&) override;
    void getGlyphPositions (const juce::String&, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    void loadCharactersOf (const juce::String& text);
    bool addSymbolGlyph (juce::juce_wchar character);
    bool addFontGlyph (juce::juce_wchar character);
    void addKerningFromFont (juce::juce_wchar first, juce::juce_wchar second);

    juce::Typeface::Ptr face;
    float capHeight; // of the font, in the normalised units of its outlines
    std::set<juce::juce_wchar> loaded;
    std::vector<juce::juce_wchar> fontCharacters; // loaded from the font, in order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedTypeface)
};
