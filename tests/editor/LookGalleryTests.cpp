/*
 * Builds one fixed screen holding text buttons, lamps, two combo boxes, a bar slider, two labels,
 * five knobs, a popup menu preview and a tooltip preview, each set to a chosen state, and paints
 * panels, screws, section titles, a recessed well, filler plates, a sprayed wordmark and the logo
 * behind them. The constructor sets every state first and gives the look and feel last, resized
 * places each child at fixed coordinates, and paint draws the background art at coordinates chosen
 * to sit around those children. The test snapshots the gallery at two scales and checks three
 * pixels whose positions depend on the bounds set in resized.
 */
#include "EditorTestKit.h"

#include "look/AppFonts.h"
#include "look/AppLogo.h"
#include "look/SkeuoPanel.h"
#include "look/SkeuomorphicLookAndFeel.h"
#include "look/Theme.h"

// One picture of every control kind and every painter in the real fonts, kept as a test artefact
// (build/test-output/editor/look-gallery.png) to look at after a change of the look.

namespace
{
const auto playText = juce::String::fromUTF8 ("\xe2\x96\xb6 PLAY");     // ▶
const auto stopText = juce::String::fromUTF8 ("\xe2\x96\xa0 STOP");     // ■
const auto prevText = juce::String::fromUTF8 ("\xe2\x97\x84 PREV");     // ◄
const auto dragText = juce::String::fromUTF8 ("\xe2\xa0\x87 DRAG MIDI"); // ⠇

// A popup menu as the look and feel draws one: background, a section heading and items, one of
// them highlighted and one ticked.
struct MenuPreview : juce::Component
{
    // No real menu is opened: the look's popup painters are called straight onto this component,
    // so the picture never depends on a menu window. Items sit at y 30, 56 and 82, each 26 tall;
    // the second is highlighted and the first ticked, then a 10-high separator at 108 and an
    // inactive item with a submenu arrow at 118, ending at 144 inside the 146-high bounds.
    void paint (juce::Graphics& g) override
    {
        auto& laf = getLookAndFeel();
        laf.drawPopupMenuBackground (g, getWidth(), getHeight());
        laf.drawPopupMenuSectionHeader (g, { 0, 4, getWidth(), 24 }, "FACTORY KITS");
        const char* items[] = { "Acoustic Studio", "Vintage Machine", "Broken Tape" };
        for (int i = 0; i < 3; ++i)
            laf.drawPopupMenuItem (g, { 0, 30 + 26 * i, getWidth(), 26 }, false, true, i == 1, i == 0, false, items[i],
                                   {}, nullptr, nullptr);
        laf.drawPopupMenuItem (g, { 0, 108, getWidth(), 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        laf.drawPopupMenuItem (g, { 0, 118, getWidth(), 26 }, false, false, false, false, true, "User (none yet)", {},
                               nullptr, nullptr);
    }
};

// Draws a tooltip through the look alone, at the 250 by 26 bounds set in resized.
struct TooltipPreview : juce::Component
{
    juce::String tip = "Drag the extracted MIDI onto a track.";
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, tip, getWidth(), getHeight()); }
};

struct Gallery : juce::Component
{
    Gallery()
    {
        // Made once here rather than in paint; it is 280 by 88, the same size as the rectangle it
        // is drawn into, so at scale 1 it is not resampled.
        wordmark = SkeuoPanel::createSprayWordmark ("TOLVO", AppFonts::brand (54.0f), Theme::accent, 280, 88, 2.0f, 91,
                                                    true);

        for (auto* b : { &exportButton, &playButton, &stopButton, &prevButton })
            addAndMakeVisible (b);
        // The four text buttons show four states: export normal, play toggled on in the accent
        // colour, stop hovered and prev pressed.
        playButton.setColour (juce::TextButton::buttonOnColourId, Theme::accent);
        playButton.setToggleState (true, juce::dontSendNotification);
        stopButton.setState (juce::Button::buttonOver);
        prevButton.setState (juce::Button::buttonDown);

        // Lamps cover lit and enabled (sync), hovered (separate), lit but disabled (swing) and
        // unlit disabled (auto, also drawn 40 high rather than 22).
        for (auto* lamp : { &syncLamp, &separateLamp, &swingLamp, &autoLamp })
            addAndMakeVisible (lamp);
        syncLamp.setToggleState (true, juce::dontSendNotification);
        swingLamp.setToggleState (true, juce::dontSendNotification);
        swingLamp.setEnabled (false);
        autoLamp.setEnabled (false);
        separateLamp.setState (juce::Button::buttonOver);

        // Item ids start at 1, so id 2 selects the second kit.
        kitBox.addItemList ({ "Acoustic Studio", "Vintage Machine", "Broken Tape" }, 1);
        kitBox.setSelectedId (2, juce::dontSendNotification);
        addAndMakeVisible (kitBox);
        // This box gets no items, so it shows only the placeholder text.
        emptyBox.setTextWhenNothingSelected ("Choose a groove");
        addAndMakeVisible (emptyBox);

        tempoBar.setSliderStyle (juce::Slider::LinearBar);
        // With no text box the bar fills its whole 150 by 18 bounds.
        tempoBar.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        tempoBar.setRange (40.0, 240.0, 0.1);
        tempoBar.setValue (120.0, juce::dontSendNotification);
        addAndMakeVisible (tempoBar);

        dragLabel.setFont (AppFonts::heading (13.0f));
        addAndMakeVisible (dragLabel);
        captionLabel.setFont (AppFonts::industrial (10.5f));
        captionLabel.setColour (juce::Label::textColourId, Theme::textDim);
        addAndMakeVisible (captionLabel);

        // Values cover both ends, a third, two thirds and the middle; the middle one goes to the
        // fifth knob, which is disabled below.
        const double values[] = { 0.0, 0.35, 0.7, 1.0, 0.5 };
        for (int i = 0; i < 5; ++i)
        {
            auto& knob = knobs[(size_t) i];
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 18);
            knob.setRange (0.0, 1.0, 0.01);
            knob.setValue (values[i], juce::dontSendNotification);
            addAndMakeVisible (knob);
        }
        knobs[4].setEnabled (false);

        addAndMakeVisible (menu);
        addAndMakeVisible (tooltip);
        setSize (900, 640);

        // Last, as the editor does: every child takes the look, and sliders remake their value boxes in it.
        setLookAndFeel (&laf);
    }

    // Detaches the look before the members are destroyed, so the component no longer points at laf
    // when it goes.
    ~Gallery() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        exportButton.setBounds (40, 62, 120, 28);
        playButton.setBounds (170, 62, 90, 28);
        stopButton.setBounds (270, 62, 90, 28);
        prevButton.setBounds (370, 62, 90, 28);

        syncLamp.setBounds (40, 102, 80, 22);
        separateLamp.setBounds (130, 102, 90, 22);
        swingLamp.setBounds (230, 102, 80, 22);
        autoLamp.setBounds (320, 102, 80, 40);

        kitBox.setBounds (40, 152, 180, 24);
        emptyBox.setBounds (230, 152, 160, 30);
        tempoBar.setBounds (400, 156, 150, 18);
        dragLabel.setBounds (400, 102, 150, 22);
        captionLabel.setBounds (460, 62, 110, 28);

        // Every knob sits on y 300: y is 300 minus size minus 18 and height is size plus 18.
        // Widths are at least 60 with a 20 gap, so x runs 40, 120, 200, 284, 394 for sizes 34, 48,
        // 64, 90, 48.
        int x = 40;
        const int sizes[] = { 34, 48, 64, 90, 48 };
        for (int i = 0; i < 5; ++i)
        {
            knobs[(size_t) i].setBounds (x, 300 - sizes[i] - 18, juce::jmax (60, sizes[i]), sizes[i] + 18);
            x += juce::jmax (60, sizes[i]) + 20;
        }

        menu.setBounds (620, 40, 220, 146);
        tooltip.setBounds (620, 200, 250, 26);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Theme::background);
        SkeuoPanel::paintPanel (g, getLocalBounds().toFloat().reduced (10.0f), 8.0f, Theme::panel, 0.5f, 1.6f);
        // The seed rises by one per screw, so the four screws get seeds 1 to 4 and are not drawn
        // alike; each sits 10 px inside the inset panel's corner.
        int seed = 1;
        for (auto corner : { juce::Point<float> (20, 20), juce::Point<float> (880, 20), juce::Point<float> (20, 620),
                             juce::Point<float> (880, 620) })
            SkeuoPanel::paintScrew (g, corner, 3.2f, seed++);

        // This plate spans 24 to 604 across and 24 to 324 down, behind the buttons, lamps, boxes
        // and knobs, all placed between y 62 and 300.
        const juce::Rectangle<int> controls (24, 24, 580, 300);
        SkeuoPanel::paintPanel (g, controls.toFloat(), 6.0f, Theme::panelLight, 0.7f, 1.7f);
        SkeuoPanel::paintSectionTitle (g, controls, "CONTROLS", "ZT-00");

        const juce::Rectangle<int> well (24, 340, 420, 170);
        SkeuoPanel::paintPanel (g, well.toFloat(), 5.0f, Theme::panelLight, 0.7f, 1.6f);
        SkeuoPanel::paintSectionTitle (g, well, "LOOP + WAVEFORM", "ZT-01");
        // Trimming 22 px off the top leaves the section title above the well.
        SkeuoPanel::paintRecessedWell (g, well.toFloat().reduced (10.0f).withTrimmedTop (22.0f), 4.0f);

        const char* rows[] = { "KICK", "SNARE", "HAT C" };
        for (int i = 0; i < 3; ++i)
        {
            // Rows start at y 525, 559 and 593, each 30 high, so the last ends at 623, inside the
            // panel's 630 bottom edge.
            const juce::Rectangle<float> row (24.0f, 525.0f + 34.0f * (float) i, 420.0f, 30.0f);
            SkeuoPanel::paintFillerPlate (g, row.reduced (1.0f), 4.0f);
            g.setColour (Theme::text);
            g.setFont (AppFonts::heading (13.0f));
            g.drawText (rows[i], row.reduced (10.0f, 0.0f).toNearestInt(), juce::Justification::centredLeft);
            g.setFont (AppFonts::numeric (12.0f));
            g.drawText (juce::String (36 + 2 * i), row.reduced (10.0f, 0.0f).toNearestInt(),
                        juce::Justification::centredRight);
        }

        g.drawImage (wordmark, juce::Rectangle<float> (470.0f, 350.0f, 280.0f, 88.0f));
        g.setColour (Theme::textDim);
        g.setFont (AppFonts::brand (18.0f));
        g.drawText ("Quenby", juce::Rectangle<int> (470, 440, 120, 26), juce::Justification::centredLeft);
        // The logo is drawn only when its image loaded, so a missing image leaves the rest of the
        // gallery as it is.
        if (const auto& logo = LogoImages::getInstance()->logo; logo.isValid())
            g.drawImage (logo, juce::Rectangle<float> (750.0f, 520.0f, 123.0f, 82.0f));
        g.setColour (Theme::accent);
        g.setFont (AppFonts::industrial (11.0f));
        g.drawText ("DROP A LOOP HERE", juce::Rectangle<int> (470, 470, 200, 20), juce::Justification::centredLeft);
    }

    SkeuomorphicLookAndFeel laf;
    juce::Image wordmark;
    juce::TextButton exportButton { "EXPORT MIDI..." }, playButton { playText }, stopButton { stopText },
        prevButton { prevText };
    juce::ToggleButton syncLamp { "SYNC" }, separateLamp { "SEPARATE" }, swingLamp { "SWING" }, autoLamp { "AUTO Q" };
    juce::ComboBox kitBox, emptyBox;
    juce::Slider tempoBar;
    juce::Label dragLabel { {}, dragText }, captionLabel { {}, "STENCIL CAPTION" };
    std::array<juce::Slider, 5> knobs;
    MenuPreview menu;
    TooltipPreview tooltip;
};
} // namespace

TEST (LookGallery, EveryControlAndPainterInTheRealFonts)
{
    Gallery gallery;
    const auto image = EditorTestKit::snapshot (gallery, "look-gallery");
    // The double-scale picture is only written out; no pixel of it is checked.
    EditorTestKit::snapshot (gallery, "look-gallery-2x", 2.0f);

    // A few known points: the lit lamp, the unlit lamp and the combo box well.
    const auto lit = image.getPixelAt (45, 113);
    // (45, 113) falls inside the sync lamp at 40,102,80,22, which is toggled on; (135, 113) inside
    // the separate lamp at 130,102; (45, 170) inside the kit box at 40,152,180,24.
    EXPECT_TRUE (lit.getRed() > 0xD0 && lit.getGreen() > 0xA0 && lit.getBlue() < 0x40) << lit.toString();
    EXPECT_LT (image.getPixelAt (135, 113).getBrightness(), 0.3f);
    EXPECT_LT (image.getPixelAt (45, 170).getBrightness(), 0.2f);
}
