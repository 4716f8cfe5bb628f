/*
 * Tests the embedded resource table, the font roles built on the embedded typefaces, the symbol
 * glyphs those fonts must draw, and the shared logo image. The resource tests check the generated
 * binary-data table against the committed files, comparing them byte for byte. The font tests turn
 * a font into an outline with outlineOf, or into a rendered image with drawnText or labelText, and
 * then measure the result with litPixels. The bold-restyling test sets the process-wide default
 * look and feel and clears the typeface cache, then restores both at its end.
 */
#include "EditorTestKit.h"

#include "look/AppFonts.h"
#include "look/AppLogo.h"
#include "look/EmbeddedTypeface.h"
#include "look/SkeuomorphicLookAndFeel.h"
#include "look/SymbolGlyphs.h"
#include "look/Theme.h"

#include <BinaryData.h>

#include <cstring>
#include <iterator>

namespace
{
// Climbs two levels from the fixtures directory and then into src/resources, so the fixtures
// directory must sit two levels below the folder that holds src.
juce::File resourcesFolder()
{
    return juce::File (TOLVO_FIXTURES_DIR).getParentDirectory().getParentDirectory().getChildFile ("src/resources");
}

// One expected entry of the binary-data table: its generated identifier, the file it was built
// from, and that file's size.
struct Resource
{
    const char* name;
    const char* fileName;
    int bytes; // the committed file's size
};

// Entry i here is compared with entry i of the generated lists, so a new resource must go at the
// position the generator gives it.
const Resource resources[] = {
    { "RobotoCondensedRegular_ttf", "RobotoCondensedRegular.ttf", 144848 },
    { "RobotoCondensedBold_ttf", "RobotoCondensedBold.ttf", 145528 },
    { "PermanentMarkerRegular_ttf", "PermanentMarkerRegular.ttf", 73620 },
    { "BlackOpsOneRegular_ttf", "BlackOpsOneRegular.ttf", 163904 },
    { "RubikMonoOneRegular_ttf", "RubikMonoOneRegular.ttf", 117132 },
    { "qnb_logo_png", "qnb_logo.png", 19769 },
};

// Maps the character to glyphs through the typeface's own layout and keeps only the first glyph's
// outline; a character that yields no glyphs gives an empty path.
juce::Path outlineOf (const juce::Font& font, juce::juce_wchar character)
{
    auto typeface = font.getTypefacePtr();
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
    juce::Path outline;
    if (! glyphs.isEmpty())
        typeface->getOutlineForGlyph (glyphs.getFirst(), outline);
    return outline;
}

// The lit pixels of an image: their box and how many are lit in each column of it.
struct LitPixels
{
    // Bounding rectangle of every lit pixel; it stays empty for a blank image.
    juce::Rectangle<int> box;
    // Lit pixel counts for each column of box, from left to right.
    std::vector<int> perColumn;
    int count = 0;

    // A filled square scores near 1 and a triangle near 0.5; for example, 1500 lit pixels in a
    // 40×40 box gives 0.94.
    float solidity() const { return box.isEmpty() ? 0.0f : (float) count / (float) (box.getWidth() * box.getHeight()); }
    // Calls front(), so box must not be empty; expectSymbolShape asserts a lit count first.
    float firstColumnShare() const { return (float) perColumn.front() / (float) box.getHeight(); }
    float lastColumnShare() const { return (float) perColumn.back() / (float) box.getHeight(); }
};

// Makes two passes: the first grows the box over every pixel brighter than 0.5, and the second
// counts per column inside the finished box, so the columns line up with it.
LitPixels litPixels (const juce::Image& image)
{
    const auto isLit = [&] (int x, int y) { return image.getPixelAt (x, y).getBrightness() > 0.5f; };
    LitPixels lit;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isLit (x, y))
            {
                ++lit.count;
                // A default Rectangle is empty, so the first lit pixel starts the box; a union
                // with the empty origin box would stretch it to (0,0).
                lit.box = lit.box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : lit.box.getUnion ({ x, y, 1, 1 });
            }
    for (int x = lit.box.getX(); x < lit.box.getRight(); ++x)
    {
        int n = 0;
        for (int y = lit.box.getY(); y < lit.box.getBottom(); ++y)
            n += isLit (x, y) ? 1 : 0;
        lit.perColumn.push_back (n);
    }
    return lit;
}

// The symbol's shape: a filled square, or a triangle whose flat side is on the left (▶) or the right (◄).
void expectSymbolShape (juce::juce_wchar symbol, const juce::Image& image)
{
    const auto lit = litPixels (image);
    // The assert returns from this helper before the share methods can index an empty perColumn.
    ASSERT_GT (lit.count, 100);
    if (symbol == 0x25A0)
        EXPECT_GT (lit.solidity(), 0.9f);
    if (symbol == 0x25B6)
        EXPECT_TRUE (lit.firstColumnShare() > 0.8f && lit.lastColumnShare() < 0.3f);
    if (symbol == 0x25C4)
        EXPECT_TRUE (lit.lastColumnShare() > 0.8f && lit.firstColumnShare() < 0.3f);
}

// Paints the text white and centred on a 120×100 RGB image that starts cleared to black.
juce::Image drawnText (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 120, 100, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return image;
}

// Same size and colours as drawnText, but the text is drawn by a Label under the skeuomorphic look
// and feel, so the look and feel's own text path is covered. The look and feel is detached before
// both go out of scope.
juce::Image labelText (const juce::Font& font, const juce::String& text)
{
    SkeuomorphicLookAndFeel laf;
    juce::Label label ({}, text);
    label.setLookAndFeel (&laf);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    label.setBounds (0, 0, 120, 100);
    auto image = label.createComponentSnapshot (label.getLocalBounds());
    label.setLookAndFeel (nullptr);
    return image;
}

struct Role
{
    const char* name;
    // Builds the role's font at the given height.
    juce::Font (*make) (float);
    const char* family;
    const char* style;
};

// heading and numeric expect the same family and style; the equality checks after the role loop
// rely on this.
const Role roles[] = {
    { "ui", AppFonts::ui, "Roboto Condensed", "Regular" },
    { "heading", AppFonts::heading, "Roboto Condensed", "Bold" },
    { "numeric", AppFonts::numeric, "Roboto Condensed", "Bold" },
    { "brand", AppFonts::brand, "Permanent Marker", "Regular" },
    { "industrial", AppFonts::industrial, "Black Ops One", "Regular" },
};

const juce::juce_wchar symbols[] = { 0x25C4, 0x25B6, 0x25A0, 0x2807 }; // ◄ ▶ ■ ⠇
} // namespace

TEST (ResourceTable, ListsTheCommittedFilesInOrder)
{
    // The counts must match first, so the loop's indexing into resources stays in bounds.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (resources));
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto& expected = resources[i];
        SCOPED_TRACE (expected.name);
        EXPECT_STREQ (BinaryData::namedResourceList[i], expected.name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], expected.fileName);

        // Starts at -1, so a lookup that never writes size cannot match the expected byte count.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (expected.name, size);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (size, expected.bytes);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (expected.name), expected.fileName);

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (resourcesFolder().getChildFile (expected.fileName).loadFileAsData (onDisk));
        // The size comparison comes first in the &&, so memcmp never reads past the shorter
        // buffer.
        EXPECT_TRUE (onDisk.getSize() == (size_t) size && std::memcmp (onDisk.getData(), data, (size_t) size) == 0);
    }
}

TEST (ResourceTable, LogoIsAPngAndUnknownNamesGiveNothing)
{
    int size = 0;
    const auto* logo = BinaryData::getNamedResource ("qnb_logo_png", size);
    ASSERT_NE (logo, nullptr);
    EXPECT_EQ (size, 19769);
    // The first eight bytes must be the standard PNG file signature.
    EXPECT_EQ (std::memcmp (logo, "\x89PNG\r\n\x1a\n", 8), 0);

    // Lookup is by exact identifier: a change of case, an empty name, null, and the original file
    // name all miss.
    for (const char* name : { "QNB_LOGO_PNG", "", static_cast<const char*> (nullptr), "qnb_logo.png" })
    {
        // Preset to a non-zero value, so the next checks prove that a miss writes 0.
        size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name ? name : "null");
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("BlackOpsOneRegular_ttf"), "BlackOpsOneRegular.ttf");
}

TEST (AppFonts, EachRoleIsItsEmbeddedFaceAtTheGivenHeight)
{
    for (const auto& role : roles)
        for (float height : { 0.5f, 10.5f, 13.0f, 54.0f })
        {
            SCOPED_TRACE (juce::String (role.name) + " " + juce::String (height));
            const auto font = role.make (height);
            EXPECT_EQ (font.getHeight(), height);
            EXPECT_EQ (font.getTypefaceName(), role.family);
            EXPECT_EQ (font.getTypefaceStyle(), role.style);
            // Only roles whose style is "Bold" may report bold.
            EXPECT_EQ (font.isBold(), juce::String (role.style) == "Bold");
            const auto typeface = font.getTypefacePtr();
            ASSERT_NE (typeface, nullptr);
            EXPECT_EQ (typeface->getName(), role.family);
            // The cast confirms that the typeface is an EmbeddedTypeface rather than a system
            // substitute.
            EXPECT_NE (dynamic_cast<EmbeddedTypeface*> (typeface.get()), nullptr);
            EXPECT_EQ (typeface, role.make (height * 2.0f).getTypefacePtr()); // one shared typeface per face
        }

    // heading and numeric must compare equal and share a typeface, while ui must differ from
    // heading.
    EXPECT_EQ (AppFonts::heading (13.0f), AppFonts::numeric (13.0f));
    EXPECT_EQ (AppFonts::heading (13.0f).getTypefacePtr(), AppFonts::numeric (13.0f).getTypefacePtr());
    EXPECT_NE (AppFonts::ui (13.0f), AppFonts::heading (13.0f));
}

TEST (AppFonts, GlyphsAndSpacingAreTheFontsOwn)
{
    // The embedded typeface passes the font's outlines, advances and kerning through unchanged.
    const std::pair<const char*, int> files[] = {
        { BinaryData::PermanentMarkerRegular_ttf, BinaryData::PermanentMarkerRegular_ttfSize },
        { BinaryData::RobotoCondensedRegular_ttf, BinaryData::RobotoCondensedRegular_ttfSize },
    };
    for (const auto& [data, size] : files)
    {
        // A typeface built from the same bytes serves as the reference for the embedded one.
        auto plain = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        auto embedded = EmbeddedTypeface::create (data, (size_t) size);
        ASSERT_NE (embedded, nullptr);
        EXPECT_EQ (embedded->getAscent(), plain->getAscent());
        // The strings include letter pairs that kerning commonly adjusts, so dropped kerning would
        // change a width.
        for (const char* text : { "TOLVO", "AVAToWaYoLT", "Quenby 120.0 BPM", "Ty.Vo,P." })
            EXPECT_FLOAT_EQ (embedded->getStringWidth (text), plain->getStringWidth (text)) << text;

        juce::Path a, b;
        // 'g' is passed as a glyph number, not mapped as a character; both typefaces get the same
        // index, so the comparison holds whatever glyph it names.
        embedded->getOutlineForGlyph ('g', a);
        plain->getOutlineForGlyph ('g', b);
        EXPECT_EQ (a.toString(), b.toString());
    }
}

TEST (AppFonts, SymbolGlyphsHaveOutlinesInEveryRole)
{
    for (const auto& role : roles)
    {
        const auto font = role.make (40.0f);
        const auto missing = outlineOf (font, 0xE000); // a character no font here has: the missing-glyph box
        // Outline y runs negative above the baseline, so negating the top of 'H' gives the cap
        // height; a top at -29 gives 29.
        const auto capHeight = -outlineOf (font, 'H').getBounds().getY();

        for (auto symbol : symbols)
        {
            SCOPED_TRACE (juce::String (role.name) + " U+" + juce::String::toHexString ((int) symbol));
            const auto outline = outlineOf (font, symbol);
            ASSERT_FALSE (outline.isEmpty());
            EXPECT_NE (outline.toString(), missing.toString());

            // DejaVu's outline, sized to this font's cap height.
            auto expected = SymbolGlyphs::find (symbol)->outline;
            // Scaling by capHeight treats the stored outline as measured in cap heights: a stored
            // height of 0.7 at a cap height of 29 expects 20.3.
            expected.applyTransform (juce::AffineTransform::scale (capHeight));
            // Only the height and the bottom edge are compared; width and horizontal placement are
            // not checked.
            EXPECT_NEAR (outline.getBounds().getHeight(), expected.getBounds().getHeight(), 1.0e-4f);
            EXPECT_NEAR (outline.getBounds().getBottom(), expected.getBounds().getBottom(), 1.0e-4f);
        }
    }
}

TEST (AppFonts, TextDrawingDrawsTheSymbols)
{
    for (const auto& role : roles)
    {
        const auto font = role.make (48.0f);
        // Reference image of the missing-glyph box; each symbol's drawing must differ from it.
        const auto missingBox = drawnText (font, juce::String::charToString (0xE000));

        for (auto symbol : { 0x25A0, 0x25B6, 0x25C4 })
        {
            SCOPED_TRACE (juce::String (role.name) + " U+" + juce::String::toHexString ((int) symbol));
            const auto text = juce::String::charToString ((juce::juce_wchar) symbol);
            const auto drawn = drawnText (font, text);
            EXPECT_FALSE (EditorTestKit::samePixels (drawn, missingBox));
            expectSymbolShape ((juce::juce_wchar) symbol, drawn);
            // The same shape check again, with the text drawn by a label through the look and
            // feel.
            expectSymbolShape ((juce::juce_wchar) symbol, labelText (font, text));
        }

        // Braille ⠇: three dots in a column, each drawn.
        juce::GlyphArrangement glyphs;
        // Glyph 0 is the braille character.
        glyphs.addLineOfText (font, juce::String::charToString (0x2807) + "X", 0.0f, 50.0f);
        juce::Path path;
        glyphs.getGlyph (0).createPath (path);
        int dots = 0;
        // Each dot starts its own sub-path, so three sub-path starts means three dots.
        for (juce::Path::Iterator it (path); it.next();)
            dots += it.elementType == juce::Path::Iterator::startNewSubPath ? 1 : 0;
        EXPECT_EQ (dots, 3) << role.name;
    }
}

TEST (AppFonts, MissingTypefaceFallsBackToTheDefaultFont)
{
    const char notAFont[] = "this is not a font file";
    // Bytes that are not a font, and empty input, both give no typeface.
    EXPECT_EQ (EmbeddedTypeface::create (notAFont, sizeof (notAFont)), nullptr);
    EXPECT_EQ (EmbeddedTypeface::create (nullptr, 0), nullptr);

    // With no typeface, fontFor falls back to the default sans-serif font at the given height and
    // style.
    const auto bold = AppFonts::fontFor (nullptr, 13.0f, juce::Font::bold);
    EXPECT_EQ (bold.getHeight(), 13.0f);
    EXPECT_TRUE (bold.isBold());
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    // A positive width shows that the fallback font really measures text.
    EXPECT_GT (bold.getStringWidthFloat ("TOLVO"), 0.0f);
    EXPECT_FALSE (AppFonts::fontFor (nullptr, 9.0f, juce::Font::plain).isBold());
}

TEST (AppFonts, FontMadeBoldAfterwardsKeepsItsFamily)
{
    // The framework looks a font up by name once its style changes; the look and feel answers with
    // the embedded faces wherever it is the default look and feel.
    SkeuomorphicLookAndFeel laf;
    // The default look and feel is process-wide; the lines at the end of this test put it back.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    // Clears typefaces resolved before this look and feel became the default, so the lookups below
    // go through it.
    juce::Typeface::clearTypefaceCache();

    // Bolding ui lands on heading's typeface and making heading plain lands on ui's; bolding brand
    // keeps brand's typeface.
    EXPECT_EQ (AppFonts::ui (20.0f).boldened().getTypefacePtr(), AppFonts::heading (20.0f).getTypefacePtr());
    EXPECT_EQ (AppFonts::heading (20.0f).withStyle (juce::Font::plain).getTypefacePtr(),
               AppFonts::ui (20.0f).getTypefacePtr());
    EXPECT_EQ (AppFonts::brand (20.0f).boldened().getTypefacePtr(), AppFonts::brand (20.0f).getTypefacePtr());
    EXPECT_EQ (juce::Font ("Roboto Condensed", 12.0f, juce::Font::bold).getTypefacePtr(),
               AppFonts::numeric (12.0f).getTypefacePtr());
    // A plain default font maps to no embedded typeface.
    EXPECT_EQ (AppFonts::embeddedTypefaceFor (juce::Font (12.0f)), nullptr);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST (AppLogo, DecodedOnceAndShared)
{
    // Two calls must return the same instance.
    auto* logos = LogoImages::getInstance();
    ASSERT_EQ (logos, LogoImages::getInstance());
    const auto& logo = logos->logo;
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 600);
    EXPECT_EQ (logo.getHeight(), 400);
    EXPECT_TRUE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);      // transparent around the mark
    EXPECT_EQ (logo.getPixelAt (70, 160), Theme::accent); // the left stroke of the Q
    // Equal pixel data shows that the cache's copy and the singleton's image share one decoded
    // image.
    EXPECT_EQ (juce::ImageCache::getFromMemory (BinaryData::qnb_logo_png, BinaryData::qnb_logo_pngSize)
                   .getPixelData(),
               logo.getPixelData());
}
