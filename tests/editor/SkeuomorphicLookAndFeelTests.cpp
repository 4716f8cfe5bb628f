/*
 * Checks SkeuomorphicLookAndFeel one drawing or sizing call at a time, calling it directly rather
 * than through a painted component. A fixture holds one look-and-feel and draws lamps and knobs
 * through the test kit's recording context, which keeps the pixels and records each glyph's font
 * and colour and the number of filled paths. Expectations cover fonts chosen by control height and
 * role, lamp dimming, knob ridges and the value arc, the tempo bar's fill and text, slider layout,
 * the combo chevron's place, and popup headings and tooltips.
 */
#include "EditorTestKit.h"

#include "look/AppFonts.h"
#include "look/SkeuomorphicLookAndFeel.h"
#include "look/Theme.h"

namespace
{
// A loose match for the accent: strong red, fairly high green and little blue, so shading and
// antialiasing still pass.
bool isAccentLike (juce::Colour c)
{
    return c.getRed() > 0xD0 && c.getGreen() > 0xA0 && c.getBlue() < 0x40;
}

struct LookAndFeelTest : ::testing::Test
{
    // One instance per test, shared by both helpers; it outlives every control the helpers create.
    SkeuomorphicLookAndFeel laf;

    // Draws a lamp toggle through a recording context and returns it with the image.
    std::pair<juce::Image, std::vector<EditorTestKit::RecordingContext::Glyph>>
        drawLamp (int width, int height, bool on, bool enabled, const juce::String& text = "SYNC")
    {
        juce::ToggleButton lamp (text);
        lamp.setSize (width, height);
        lamp.setToggleState (on, juce::dontSendNotification);
        lamp.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, width, height, true);
        EditorTestKit::RecordingContext recorder (image);
        {
            juce::Graphics g (recorder);
            laf.drawToggleButton (g, lamp, false, false);
        }
        return { image, recorder.glyphs };
    }

    juce::Image drawKnob (int size, double value, int* filledPaths = nullptr)
    {
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        // Installed for the slider's lifetime and cleared again before return, so the slider never
        // points at the look-and-feel after this call.
        knob.setLookAndFeel (&laf);
        knob.setRange (0.0, 1.0);
        knob.setValue (value, juce::dontSendNotification);
        // The slider's own start and end angles, passed in as a painted slider would pass them.
        const auto p = knob.getRotaryParameters();
        juce::Image image (juce::Image::ARGB, size, size, true);
        EditorTestKit::RecordingContext recorder (image);
        {
            juce::Graphics g (recorder);
            // The range is 0 to 1, so the value doubles as the slider position.
            laf.drawRotarySlider (g, 0, 0, size, size, (float) value, p.startAngleRadians, p.endAngleRadians, knob);
        }
        // Optional out-parameter: how many paths the recording saw filled.
        if (filledPaths != nullptr)
            *filledPaths = recorder.filledPaths;
        knob.setLookAndFeel (nullptr);
        return image;
    }
};
} // namespace

TEST_F (LookAndFeelTest, ControlFontsFollowTheirSize)
{
    juce::TextButton button;
    // Height 30 gives a 16 px UI font, height 18 a 12 px one.
    EXPECT_EQ (laf.getTextButtonFont (button, 30), AppFonts::ui (16.0f));
    EXPECT_EQ (laf.getTextButtonFont (button, 18), AppFonts::ui (12.0f));

    juce::ComboBox box;
    for (const auto& [height, fontHeight] : { std::pair { 30, 16.0f }, std::pair { 20, 12.0f } })
    {
        // The combo font follows the box height the same way: 30 → 16, 20 → 12.
        box.setSize (120, height);
        EXPECT_EQ (laf.getComboBoxFont (box), AppFonts::ui (fontHeight)) << height;
    }

    EXPECT_EQ (laf.getAlertWindowTitleFont(), AppFonts::heading (18.0f));
    EXPECT_EQ (laf.getAlertWindowMessageFont(), AppFonts::ui (15.0f));
    EXPECT_EQ (laf.getPopupMenuFont(), AppFonts::ui (15.0f));
}

TEST_F (LookAndFeelTest, LabelsDrawInUiAndValueBoxesInNumeric)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&laf);
    juce::Label* valueBox = nullptr;
    // The value box is the slider's Label child; the last one found is kept.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;
    ASSERT_NE (valueBox, nullptr);
    EXPECT_EQ (laf.getLabelFont (*valueBox), AppFonts::numeric (12.0f));
    EXPECT_EQ (valueBox->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (valueBox->findColour (juce::Label::outlineWhenEditingColourId), Theme::accent);
    slider.setLookAndFeel (nullptr);

    juce::Label caption ({}, "KIT");
    for (const auto& given : { AppFonts::heading (14.0f), AppFonts::industrial (10.5f) })
    {
        caption.setFont (given);
        // Any font set on a plain label, heading or industrial, comes back as the UI font at the
        // same height.
        EXPECT_EQ (laf.getLabelFont (caption), AppFonts::ui (given.getHeight()));
    }
}

TEST_F (LookAndFeelTest, LampTextSizeFollowsHeight)
{
    // 22 px tall lamps use a 12 px heading font, 40 px ones a 13 px font.
    EXPECT_EQ (drawLamp (80, 22, true, true).second.front().font, AppFonts::heading (12.0f));
    EXPECT_EQ (drawLamp (80, 40, true, true).second.front().font, AppFonts::heading (13.0f));
}

TEST_F (LookAndFeelTest, DisabledLampIsDimmed)
{
    const auto [litImage, litText] = drawLamp (80, 22, true, true);
    const auto [dimImage, dimText] = drawLamp (80, 22, true, false);
    // Sampled at mid-height, 8 px in from the left.
    const auto lit = litImage.getPixelAt (8, 11), dim = dimImage.getPixelAt (8, 11);
    EXPECT_TRUE (isAccentLike (lit)) << lit.toString();
    // Disabled drawing scales alpha to about 0.45 of the lit value, within 2 of 255 steps.
    EXPECT_NEAR (dim.getAlpha(), 0.45 * lit.getAlpha(), 2.0);
    EXPECT_EQ (litText.front().colour, Theme::background);
    // Lit text is drawn in the background colour; disabled lit text uses that colour at alpha
    // 0x80.
    EXPECT_EQ (dimText.front().colour, Theme::background.withAlpha ((juce::uint8) 0x80));

    const auto [offImage, offText] = drawLamp (80, 22, false, false);
    EXPECT_EQ (offText.front().colour, Theme::text.withAlpha ((juce::uint8) 0x6C)); // 0xD9 halved, ties to even
}

TEST_F (LookAndFeelTest, KnobRidgesOnlyOnLargerKnobs)
{
    int small = 0, large = 0;
    drawKnob (30, 0.5, &small); // K = 9.85: no ridges
    drawKnob (60, 0.5, &large); // R = 28, T = 6.16, K = 21.224: 28 ridges
    // Ridges are counted as the extra filled paths the larger knob draws.
    EXPECT_EQ (large - small, 28);
}

TEST_F (LookAndFeelTest, KnobValueArcRunsFromStartToValue)
{
    // A point on the track (radius 0.89 R) at an angle, 0 at twelve o'clock, clockwise.
    const auto trackAt = [] (const juce::Image& image, float angle)
    {
        // Centre of the 60 px knob, and a radius of 0.89 × 28 px.
        const float c = 30.0f, radius = 0.89f * 28.0f;
        return image.getPixelAt (juce::roundToInt (c + radius * std::sin (angle)),
                                 juce::roundToInt (c - radius * std::cos (angle)));
    };
    const auto pi = juce::MathConstants<float>::pi;
    const auto start = 1.2f * pi, end = 2.8f * pi; // the slider's default rotary range

    // At value 1 the arc covers the track from start to end, sampled at 5%, 50% and 95% of the
    // sweep.
    const auto full = drawKnob (60, 1.0);
    for (float t : { 0.05f, 0.5f, 0.95f })
        EXPECT_TRUE (isAccentLike (trackAt (full, start + t * (end - start)))) << t;

    const auto none = drawKnob (60, 0.0);
    // At value 0 no arc is drawn, even mid-sweep.
    EXPECT_FALSE (isAccentLike (trackAt (none, start + 0.5f * (end - start))));

    const auto half = drawKnob (60, 0.5); // ends at twelve o'clock
    // 1.2π + 0.5 × 1.6π = 2π, so 0.2 rad before twelve o'clock is lit and 0.2 rad after is not.
    EXPECT_TRUE (isAccentLike (trackAt (half, 2.0f * pi - 0.2f)));
    EXPECT_FALSE (isAccentLike (trackAt (half, 2.0f * pi + 0.2f)));
}

TEST_F (LookAndFeelTest, TempoBarFillsToTheValueAndNamesIt)
{
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setRange (40.0, 240.0, 0.1);
    bar.setValue (120.0, juce::dontSendNotification);
    bar.setTextValueSuffix (" bpm");

    // Positions are pixel x values across 150 px: 0 and 0.5 leave pixel (3, 3) bare, while 100
    // covers it.
    for (const auto& [pos, filled] : { std::pair { 0.0f, false }, std::pair { 0.5f, false }, std::pair { 100.0f, true } })
    {
        juce::Image image (juce::Image::ARGB, 150, 18, true);
        EditorTestKit::RecordingContext recorder (image);
        {
            juce::Graphics g (recorder);
            laf.drawLinearSlider (g, 0, 0, 150, 18, pos, 0.0f, 150.0f, juce::Slider::LinearBar, bar);
        }
        EXPECT_EQ (image.getPixelAt (3, 3) != Theme::background, filled) << pos;
        // The recorded text, spaces dropped, is the BPM tag, the value to one decimal and the
        // suffix.
        EXPECT_EQ (recorder.text(), "BPM120.0bpm");
        // The numeric font height is 0.7 × 17 = 11.9, under the 14 px cap.
        EXPECT_EQ (recorder.glyphs.front().font, AppFonts::numeric (juce::jmin (0.7f * 17.0f, 14.0f)));
    }
}

TEST_F (LookAndFeelTest, KnobLayoutKeepsAStripForTheValueBox)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20); // the position is overruled
    knob.setSize (64, 80);
    auto layout = laf.getSliderLayout (knob);
    // 80 px tall: a 60 px knob above a 20 px strip for the value box.
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 64, 60));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 60, 64, 20));

    knob.setSize (64, 15);
    layout = laf.getSliderLayout (knob);
    // 15 px tall, less than the strip: the knob gets no height and the box takes all 15 px.
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 64, 0));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 0, 64, 15));

    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    linear.setSize (200, 24);
    // Linear sliders keep the LookAndFeel_V2 layout.
    EXPECT_EQ (laf.getSliderLayout (linear).sliderBounds, laf.LookAndFeel_V2::getSliderLayout (linear).sliderBounds);
}

TEST_F (LookAndFeelTest, ComboChevronSitsTwelvePixelsFromTheRight)
{
    juce::ComboBox box;
    box.setSize (120, 24);
    // Two very different arrow-button rectangles; the chevron lands at x = 108 either way, so the
    // button bounds passed in don't place it.
    for (const auto& arrowButton : { juce::Rectangle<int> (0, 0, 10, 10), juce::Rectangle<int> (96, 0, 24, 24) })
    {
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        juce::Graphics g (image);
        laf.drawComboBox (g, 120, 24, false, arrowButton.getX(), arrowButton.getY(), arrowButton.getWidth(),
                          arrowButton.getHeight(), box);
        EXPECT_TRUE (isAccentLike (image.getPixelAt (108, 14))) << image.getPixelAt (108, 14).toString();
        // The middle of the box carries no accent.
        EXPECT_FALSE (isAccentLike (image.getPixelAt (60, 12)));
    }
}

TEST_F (LookAndFeelTest, MenuHeadingsAndTooltipsUseTheRoles)
{
    juce::Image image (juce::Image::ARGB, 300, 60, true);
    EditorTestKit::RecordingContext recorder (image);
    {
        juce::Graphics g (recorder);
        laf.drawPopupMenuSectionHeader (g, { 0, 0, 200, 24 }, "FACTORY");
        laf.drawTooltip (g, "Drag the MIDI", 120, 24);
    }
    // Heading text comes first and tooltip text after, with spaces dropped.
    ASSERT_EQ (recorder.text(), "FACTORYDragtheMIDI");
    EXPECT_EQ (recorder.glyphs.front().font, AppFonts::heading (15.0f));
    EXPECT_EQ (recorder.glyphs.front().colour, Theme::accent);
    EXPECT_EQ (recorder.glyphs.back().font, AppFonts::ui (14.0f));
    EXPECT_EQ (recorder.glyphs.back().colour, Theme::text);

    const auto tip = laf.getTooltipBounds ("Drag the MIDI", { 100, 100 }, { 0, 0, 1000, 800 });
    // Wider than the text alone, leaving room around it.
    EXPECT_GT (tip.getWidth(), juce::roundToInt (AppFonts::ui (14.0f).getStringWidthFloat ("Drag the MIDI")));
    // A tooltip for a mouse at (100, 100) is placed 24 px right and 6 px down, within the 1000 ×
    // 800 area.
    EXPECT_EQ (tip.getPosition(), juce::Point<int> (124, 106));
}
