#include "look/SkeuomorphicLookAndFeel.h"

#include "look/AppFonts.h"
#include "look/Theme.h"

// Placeholder: the framework's drawing with the palette; the hardware drawing follows.
SkeuomorphicLookAndFeel::SkeuomorphicLookAndFeel()
{
    setColour (juce::Label::textColourId, Theme::text);
    setColour (juce::TextButton::textColourOffId, Theme::text);
    setColour (juce::TextButton::textColourOnId, Theme::background);
    setColour (juce::ComboBox::backgroundColourId, Theme::panelLight);
    setColour (juce::ComboBox::textColourId, Theme::text);
    setColour (juce::ComboBox::outlineColourId, Theme::accent);
    setColour (juce::ComboBox::arrowColourId, Theme::accent);
    setColour (juce::PopupMenu::backgroundColourId, Theme::panel);
    setColour (juce::PopupMenu::textColourId, Theme::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Theme::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, Theme::background);
    setColour (juce::TextEditor::backgroundColourId, Theme::background);
    setColour (juce::TextEditor::textColourId, Theme::text);
    setColour (juce::TextEditor::outlineColourId, Theme::accent.withAlpha ((juce::uint8) 0x66));
    setColour (juce::TextEditor::focusedOutlineColourId, Theme::accent);
    setColour (juce::Slider::textBoxBackgroundColourId, Theme::background);
    setColour (juce::Slider::textBoxTextColourId, Theme::accent.brighter (0.2f));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::rotarySliderFillColourId, Theme::accent);
    setColour (juce::AlertWindow::backgroundColourId, Theme::panel);
    setColour (juce::AlertWindow::textColourId, Theme::text);
    setColour (juce::AlertWindow::outlineColourId, Theme::accent.withAlpha ((juce::uint8) 0x80));
    setColour (juce::TooltipWindow::backgroundColourId, Theme::panel);
    setColour (juce::TooltipWindow::textColourId, Theme::text);
    setColour (juce::TooltipWindow::outlineColourId, Theme::accent.withAlpha ((juce::uint8) 0x80));
}

SkeuomorphicLookAndFeel::~SkeuomorphicLookAndFeel() = default;

void SkeuomorphicLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c,
                                                    bool highlighted, bool down)
{
    LookAndFeel_V4::drawButtonBackground (g, b, c, highlighted, down);
}

juce::Font SkeuomorphicLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return AppFonts::ui ((float) (juce::jmin (buttonHeight, 22) - 6));
}

void SkeuomorphicLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down)
{
    LookAndFeel_V4::drawToggleButton (g, b, highlighted, down);
}

juce::Font SkeuomorphicLookAndFeel::getAlertWindowTitleFont() { return AppFonts::heading (18.0f); }
juce::Font SkeuomorphicLookAndFeel::getAlertWindowMessageFont() { return AppFonts::ui (15.0f); }
juce::Font SkeuomorphicLookAndFeel::getPopupMenuFont() { return AppFonts::ui (15.0f); }

void SkeuomorphicLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int bx, int by,
                                            int bw, int bh, juce::ComboBox& box)
{
    LookAndFeel_V4::drawComboBox (g, width, height, down, bx, by, bw, bh, box);
}

juce::Font SkeuomorphicLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return AppFonts::ui ((float) (juce::jmin (box.getHeight(), 24) - 8));
}

void SkeuomorphicLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (6, 1, box.getWidth() - 22, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font SkeuomorphicLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto height = label.getFont().getHeight();
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return AppFonts::numeric (height);
    return AppFonts::ui (height);
}

void SkeuomorphicLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                                float minPos, float maxPos, juce::Slider::SliderStyle style,
                                                juce::Slider& s)
{
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, pos, minPos, maxPos, style, s);
}

void SkeuomorphicLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                                float start, float end, juce::Slider& s)
{
    LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, pos, start, end, s);
}

juce::Label* SkeuomorphicLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    return LookAndFeel_V4::createSliderTextBox (s);
}

juce::Slider::SliderLayout SkeuomorphicLookAndFeel::getSliderLayout (juce::Slider& s)
{
    return LookAndFeel_V4::getSliderLayout (s);
}
