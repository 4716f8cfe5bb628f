/*
 * Checks the SkeuoPanel painters by drawing each into a fresh transparent image and reading pixels
 * back, or by drawing through the test kit's recording context to read glyph fonts and colours.
 * Covered are the recessed well's graticule, screws that vary only with their seed, the section
 * title's rule and text roles, the panel rim's response to alpha, empty rectangles, and the spray
 * wordmark's size and repeatability.
 */
#include "EditorTestKit.h"

#include "look/AppFonts.h"
#include "look/SkeuoPanel.h"
#include "look/Theme.h"

namespace
{
// ARGB image cleared to fully transparent, so any pixel with alpha shows that a painter touched
// it.
juce::Image blank (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

// True only if no pixel has any alpha; an image of zero size counts as transparent.
bool isTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

float brightness (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getPerceivedBrightness();
}

// A screw of radius 3.2 centred in a 16 × 16 image, so only the seed varies between calls.
juce::Image screw (int seed)
{
    auto image = blank (16, 16);
    juce::Graphics g (image);
    SkeuoPanel::paintScrew (g, { 8.0f, 8.0f }, 3.2f, seed);
    return image;
}

juce::Image wordmark (const juce::String& text)
{
    // The 2.0 factor doubles the 280 × 88 size, giving the 560 × 176 image checked below.
    return SkeuoPanel::createSprayWordmark (text, AppFonts::brand (54.0f), Theme::accent, 280, 88, 2.0f, 91, true);
}
} // namespace

TEST (SkeuoPanel, WellGraticuleLinesSitAtSixthsAndQuarters)
{
    auto image = blank (600, 300);
    juce::Graphics g (image);
    // In a 300 px tall well the rows fall at sixths, and in a 600 px wide one the columns fall at
    // quarters.
    SkeuoPanel::paintRecessedWell (g, { 0.0f, 0.0f, 600.0f, 300.0f }, 4.0f);

    // Rows at 50, 100, 150 (brighter), 200 and 250, read away from the shadowed top-left corner.
    for (int y : { 50, 100, 150, 200, 250 })
    {
        // A line pixel is brighter than the pixels above and below it.
        EXPECT_GT (brightness (image, 520, y), brightness (image, 520, y - 1)) << y;
        EXPECT_GT (brightness (image, 520, y), brightness (image, 520, y + 1)) << y;
    }
    EXPECT_GT (brightness (image, 520, 150), brightness (image, 520, 100));
    EXPECT_EQ (image.getPixelAt (520, 75), Theme::background); // between the rows: the bare well

    // Columns at 150, 300 (brighter) and 450.
    for (int x : { 150, 300, 450 })
    {
        EXPECT_GT (brightness (image, x, 275), brightness (image, x - 1, 275)) << x;
        EXPECT_GT (brightness (image, x, 275), brightness (image, x + 1, 275)) << x;
    }
    // The middle column is brighter than the outer ones, as the middle row is.
    EXPECT_GT (brightness (image, 300, 275), brightness (image, 450, 275));
}

TEST (SkeuoPanel, ScrewSlotFollowsTheSeed)
{
    // The same seed gives identical pixels; different seeds change the slot.
    EXPECT_TRUE (EditorTestKit::samePixels (screw (7), screw (7)));
    EXPECT_FALSE (EditorTestKit::samePixels (screw (1), screw (2)));
}

TEST (SkeuoPanel, SectionTitleRuleNeedsMoreThanTwentyFourPixels)
{
    // The rule runs width − 24 pixels from x = 12: none at 24, one at 25, 176 at 200.
    for (const auto& [width, ruleLength] : { std::pair { 24, 0 }, std::pair { 25, 1 }, std::pair { 200, 176 } })
    {
        auto image = blank (220, 40);
        juce::Graphics g (image);
        SkeuoPanel::paintSectionTitle (g, { 0, 0, width, 40 }, "LOOP + WAVEFORM", "ZT-01");
        int lit = 0, first = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, 22).getAlpha() != 0)
            {
                ++lit;
                first = first < 0 ? x : first;
            }
        EXPECT_EQ (lit, ruleLength) << width;
        if (ruleLength > 0)
            EXPECT_EQ (first, 12) << width;
    }
}

TEST (SkeuoPanel, SectionTitleDrawsTitleAndCodeInTheirRoles)
{
    auto image = blank (400, 40);
    EditorTestKit::RecordingContext recorder (image);
    {
        juce::Graphics g (recorder);
        SkeuoPanel::paintSectionTitle (g, { 0, 0, 400, 40 }, "MIDI PIANO ROLL", "ZT-02");
    }
    // Glyphs are recorded without spaces, so the title and the code read as one string.
    EXPECT_EQ (recorder.text(), "MIDIPIANOROLLZT-02");
    // The first glyph belongs to the title and the last to the code.
    EXPECT_EQ (recorder.glyphs.front().font, AppFonts::heading (13.0f));
    EXPECT_EQ (recorder.glyphs.front().colour, Theme::accent);
    EXPECT_EQ (recorder.glyphs.back().font, AppFonts::industrial (10.0f));
}

TEST (SkeuoPanel, PanelRimFollowsItsAlpha)
{
    const auto rimPixel = [] (float rimAlpha)
    {
        auto image = blank (100, 60);
        juce::Graphics g (image);
        SkeuoPanel::paintPanel (g, { 0.0f, 0.0f, 100.0f, 60.0f }, 6.0f, Theme::panelLight, rimAlpha, 1.7f);
        return image.getPixelAt (1, 30);
    };
    // Reads the left edge at x = 1, at mid-height; rim alpha 0 leaves it dark.
    EXPECT_LT (rimPixel (0.0f).getRed(), 0x40); // no visible rim
    const auto opaque = rimPixel (1.0f);
    EXPECT_TRUE (opaque.getRed() > 0xC0 && opaque.getGreen() > 0x90 && opaque.getBlue() < 0x30) << opaque.toString();
    // 1.5 gives exactly the pixel of 1.0, so alpha is clamped to one.
    EXPECT_EQ (rimPixel (1.5f), opaque); // alphas above one stay opaque
}

TEST (SkeuoPanel, EmptyRectanglesDrawNothing)
{
    auto image = blank (40, 40);
    juce::Graphics g (image);
    // Zero width, then zero height, then negative width: none may leave any pixel.
    SkeuoPanel::paintPanel (g, { 5.0f, 5.0f, 0.0f, 30.0f }, 6.0f, Theme::panel, 1.0f, 1.6f);
    SkeuoPanel::paintFillerPlate (g, { 5.0f, 5.0f, 30.0f, 0.0f }, 4.0f);
    SkeuoPanel::paintRecessedWell (g, { 5.0f, 5.0f, -3.0f, 30.0f }, 4.0f);
    EXPECT_TRUE (isTransparent (image));
}

TEST (SkeuoPanel, WordmarkIsTheSameOnEveryCall)
{
    const auto first = wordmark ("TOLVO");
    EXPECT_EQ (first.getWidth(), 560);
    EXPECT_EQ (first.getHeight(), 176);
    EXPECT_FALSE (isTransparent (first));
    EXPECT_TRUE (EditorTestKit::samePixels (first, wordmark ("TOLVO")));

    // An empty text keeps the full image size but paints nothing, as does text of spaces alone.
    const auto empty = wordmark ("");
    EXPECT_EQ (empty.getBounds(), first.getBounds());
    EXPECT_TRUE (isTransparent (empty));
    EXPECT_TRUE (isTransparent (wordmark ("   ")));

    // A factor of 0.001 would make the image 0.28 × 0.088 px; it is kept at least 1 × 1.
    const auto tiny = SkeuoPanel::createSprayWordmark ("TOLVO", AppFonts::brand (54.0f), Theme::accent, 280, 88, 0.001f,
                                                       91, true);
    EXPECT_EQ (tiny.getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
    // Saves the image through the test kit for inspection.
    EditorTestKit::writePng (first, "look-wordmark");
}
