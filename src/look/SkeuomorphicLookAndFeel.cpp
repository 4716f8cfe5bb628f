/*
 * Gives the framework's widgets the hardware look. The constructor maps framework colour ids onto
 * the Theme palette. Font overrides route every widget through AppFonts. getTypefaceForFont hands
 * embedded faces back when the framework resolves a font by name. The draw and layout overrides
 * paint buttons, lamp toggles, combo boxes, the BPM bar and knobs. The tooltip methods share one
 * text layout, so the computed bounds match what is drawn.
 */
#include "look/SkeuomorphicLookAndFeel.h"

#include "look/AppFonts.h"
#include "look/Shades.h"
#include "look/Theme.h"

namespace
{
using namespace Shades;

// The rectangle (x, y, width, height) with width and height clamped at zero.
juce::Rectangle<float> clampedRect (float x, float y, float width, float height)
{
    // Negative sizes become zero, so widgets smaller than their insets draw empty shapes instead
    // of inverted ones.
    return { x, y, juce::jmax (0.0f, width), juce::jmax (0.0f, height) };
}

void fillRoundedWithVerticalGradient (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour top, float topY,
                                      juce::Colour bottom, float bottomY, float x)
{
    g.setGradientFill (juce::ColourGradient (top, x, topY, bottom, x, bottomY, false));
    // The gradient runs vertically at a fixed x; every caller fills with a 4-pixel corner radius.
    g.fillRoundedRectangle (r, 4.0f);
}

// Both getTooltipBounds and drawTooltip build this layout, so the measured size is the size drawn.
// Lines are balanced within 400 pixels.
juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour)
{
    constexpr float maxWidth = 400.0f;
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, AppFonts::ui (14.0f), colour);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, maxWidth);
    return layout;
}
} // namespace

SkeuomorphicLookAndFeel::SkeuomorphicLookAndFeel()
{
    setColour (juce::Label::textColourId, Theme::text);
    setColour (juce::TextButton::textColourOffId, Theme::text);
    // A lit (toggled) text button draws its text in the background colour over the accent-coloured
    // body.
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
    // Outline colours with an alpha are set from Shades so the same accent appears fainter.
    setColour (juce::TextEditor::outlineColourId, atAlpha (Theme::accent, 0x66));
    setColour (juce::TextEditor::focusedOutlineColourId, Theme::accent);
    setColour (juce::Slider::textBoxBackgroundColourId, Theme::background);
    setColour (juce::Slider::textBoxTextColourId, Theme::accent.brighter (0.2f));
    setColour (juce::Slider::textBoxOutlineColourId, transparentBlack);
    setColour (juce::Slider::rotarySliderFillColourId, Theme::accent);
    setColour (juce::AlertWindow::backgroundColourId, Theme::panel);
    setColour (juce::AlertWindow::textColourId, Theme::text);
    setColour (juce::AlertWindow::outlineColourId, atAlpha (Theme::accent, 0x80));
    setColour (juce::TooltipWindow::backgroundColourId, Theme::panel);
    setColour (juce::TooltipWindow::textColourId, Theme::text);
    setColour (juce::TooltipWindow::outlineColourId, atAlpha (Theme::accent, 0x80));
    // Menu section headings, which the framework would draw in its own scheme's colour.
    setColour (juce::PopupMenu::headerTextColourId, Theme::accent);
}

SkeuomorphicLookAndFeel::~SkeuomorphicLookAndFeel() = default;

//==============================================================================
// Fonts

juce::Font SkeuomorphicLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text shrinks with small buttons but stops growing at 22: a 30-high button gets 16, a 14-high
    // button 8.
    return AppFonts::ui ((float) (juce::jmin (buttonHeight, 22) - 6));
}

juce::Font SkeuomorphicLookAndFeel::getAlertWindowTitleFont() { return AppFonts::heading (18.0f); }
juce::Font SkeuomorphicLookAndFeel::getAlertWindowMessageFont() { return AppFonts::ui (15.0f); }
juce::Font SkeuomorphicLookAndFeel::getAlertWindowFont() { return AppFonts::ui (14.0f); }
juce::Font SkeuomorphicLookAndFeel::getPopupMenuFont() { return AppFonts::ui (15.0f); }

juce::Font SkeuomorphicLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The same rule with a cap of 24 and a margin of 8: a 30-high box gets 16, a 20-high box 12.
    return AppFonts::ui ((float) (juce::jmin (box.getHeight(), 24) - 8));
}

juce::Font SkeuomorphicLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto height = label.getFont().getHeight();
    // The label inside a slider is its value box, drawn in the numeric face at the height set in
    // createSliderTextBox.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return AppFonts::numeric (height);
    return AppFonts::ui (height);
}

juce::Typeface::Ptr SkeuomorphicLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Fonts naming an embedded family resolve to the embedded face, even after the framework
    // dropped the typeface by restyling the font. Any other family goes to the default lookup.
    if (auto embedded = AppFonts::embeddedTypefaceFor (font))
        return embedded;
    return LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
// Buttons

void SkeuomorphicLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                    const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const auto width = (float) button.getWidth(), height = (float) button.getHeight();
    // Insetting half a pixel puts 1-pixel strokes on pixel centres.
    const auto r = clampedRect (0.5f, 0.5f, width - 1.0f, height - 1.0f);
    const auto on = button.getToggleState();
    // Only a toggled-on button uses the colour it was given; otherwise it uses the plain panel
    // shade.
    const auto base = on ? backgroundColour : Theme::panelLight;

    // A pressed button gets a flatter, darker gradient than the raised one.
    if (down)
        fillRoundedWithVerticalGradient (g, r, base, 0.5f, base.darker (0.1f), height - 0.5f, 0.5f);
    else
        fillRoundedWithVerticalGradient (g, r, base.brighter (0.15f), 0.5f, base.darker (0.25f), height - 0.5f, 0.5f);

    const auto outline = on ? Theme::accent.brighter (0.4f) : Theme::textDim;
    // Hover raises the outline from about half to nearly full opacity.
    g.setColour (atAlpha (outline, highlighted ? 0xE6 : 0x80));
    g.drawRoundedRectangle (clampedRect (1.0f, 1.0f, width - 2.0f, height - 2.0f), 4.0f, 1.0f);
}

void SkeuomorphicLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                                bool down)
{
    const auto width = (float) button.getWidth(), height = (float) button.getHeight();
    const auto r = clampedRect (1.0f, 1.0f, width - 2.0f, height - 2.0f);
    const auto on = button.getToggleState();
    const auto enabled = button.isEnabled();
    const auto lamp = Theme::accent;

    // The key's body: lit or dark.
    {
        const auto top = on ? lamp.brighter (0.15f) : Theme::panelLight;
        const auto bottom = on ? lamp.darker (0.2f) : Theme::background;
        g.setGradientFill (juce::ColourGradient (top, 1.0f, 1.0f, bottom, 1.0f, height - 1.0f, false));
        // The opacity applies to the gradient fill, so a disabled key's body is drawn at 45 %.
        g.setOpacity (enabled ? 1.0f : 0.45f);
        g.fillRoundedRectangle (r, 4.0f);
    }

    // The two factors multiply: a hovered disabled key gets 0.9 × 0.5 = 0.45.
    const auto outlineAlpha = (highlighted ? 0.9f : 0.55f) * (enabled ? 1.0f : 0.5f);
    g.setColour ((on ? lamp.brighter (0.4f) : Theme::textDim).withAlpha (outlineAlpha));
    g.drawRoundedRectangle (clampedRect (1.5f, 1.5f, width - 3.0f, height - 3.0f), 4.0f, 1.2f);

    if (down)
    {
        // Pressing lays a translucent black over the body rather than changing its gradient.
        g.setColour (atAlpha (black, 0x26));
        g.fillRoundedRectangle (r, 4.0f);
    }

    auto textColour = on ? Theme::background : atAlpha (Theme::text, 0xD9);
    if (! enabled)
        textColour = textColour.withMultipliedAlpha (0.5f);
    g.setColour (textColour);
    // The text is 60 % of the inner height, capped at 13: a 24-high key gets 13, an 18-high key
    // 9.6.
    g.setFont (AppFonts::heading (juce::jmin (0.6f * (height - 2.0f), 13.0f)));
    g.drawText (button.getButtonText(), clampedRect (4.0f, 0.0f, width - 8.0f, height),
                juce::Justification::centred, true);
}

//==============================================================================
// Combo box

void SkeuomorphicLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                            int, juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;
    const auto r = clampedRect (0.5f, 0.5f, w - 1.0f, h - 1.0f);
    const auto enabled = box.isEnabled();

    g.setColour (Theme::background);
    g.fillRoundedRectangle (r, 4.0f);
    // The dark shade fades out at half the height, so the box looks recessed from the top.
    fillRoundedWithVerticalGradient (g, r, atAlpha (black, 0x8C), 0.5f, transparentBlack, 0.5f + (h - 1.0f) / 2.0f,
                                     0.5f);

    g.setColour (Theme::accent.withAlpha ((isButtonDown ? 0.9f : 0.4f) * (enabled ? 1.0f : 0.5f)));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    juce::Path chevron;
    // The chevron spans 8.5 to 15.5 pixels in from the right edge, centred vertically.
    chevron.startNewSubPath (w - 15.5f, h / 2.0f - 1.8f);
    chevron.lineTo (w - 12.0f, h / 2.0f + 2.2f);
    chevron.lineTo (w - 8.5f, h / 2.0f - 1.8f);
    g.setColour (enabled ? Theme::accent : Theme::accent.withMultipliedAlpha (0.4f));
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void SkeuomorphicLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 6 in and stops 16 short of the right edge, clear of the chevron.
    label.setBounds (6, 1, box.getWidth() - 22, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
// Sliders

void SkeuomorphicLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float minSliderPos, float maxSliderPos,
                                                juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only LinearBar sliders are drawn as the tempo readout; every other linear style keeps the V4
    // look.
    if (style != juce::Slider::LinearBar)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                          slider);
        return;
    }

    // The tempo readout: a recessed bar filled up to the value, with the value in it.
    const auto enabled = slider.isEnabled();
    const auto r = clampedRect ((float) x + 0.5f, (float) y + 0.5f, (float) width - 1.0f, (float) height - 1.0f);

    g.setColour (Theme::background);
    g.fillRoundedRectangle (r, 4.0f);
    {
        juce::Graphics::ScopedSaveState clipped (g);
        juce::Path bar;
        bar.addRoundedRectangle (r, 4.0f);
        g.reduceClipRegion (bar);
        g.setColour (atAlpha (Theme::accent, enabled ? 0x38 : 0x14));
        // The fill runs from the bar's left edge to sliderPos. A position left of the edge gives
        // zero width rather than a reversed rectangle.
        g.fillRect (juce::Rectangle<float> (juce::jmin (sliderPos, r.getX()), r.getY(),
                                            juce::jmax (0.0f, sliderPos - r.getX()), r.getHeight()));
    }

    g.setColour (atAlpha (Theme::accent, enabled ? 0x66 : 0x33));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    g.setColour (enabled ? Theme::text : Theme::textDim.withAlpha (0.7f));
    g.setFont (AppFonts::numeric (juce::jmin (0.7f * r.getHeight(), 14.0f)));
    // The value text is drawn here rather than in a separate text box, prefixed with "BPM" and two
    // spaces.
    g.drawText ("BPM  " + slider.getTextFromValue (slider.getValue()), r, juce::Justification::centred, true);
}

void SkeuomorphicLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPosProportional, float rotaryStartAngle,
                                                float rotaryEndAngle, juce::Slider& slider)
{
    // The value's angle interpolates between the rotary limits. With limits −2.4 and 2.4 and a
    // position of 0.5, the angle is 0, pointing straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto f = slider.isEnabled() ? 1.0f : 0.45f;

    const auto area = clampedRect ((float) x + 2.0f, (float) y + 2.0f, (float) width - 4.0f, (float) height - 4.0f);
    const auto size = juce::jmin (area.getWidth(), area.getHeight());
    // With a 64 × 64 slider: area 60, R = 30, T = 6.6 and knob radius K = 30 − 7.26 = 22.74. That
    // is above 14, so the grip ticks are drawn.
    const auto R = size / 2.0f;
    const auto cx = area.getCentreX(), cy = area.getCentreY();

    g.setColour (atAlpha (black, 0x8C));
    // The shadow disc is shifted down by 12 % of the radius.
    g.fillEllipse (cx - R, cy - R + 0.12f * R, size, size);

    // Track and value arc.
    const auto T = 0.22f * R;
    const juce::PathStrokeType arcStroke (T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, R - T / 2.0f, R - T / 2.0f, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (atAlpha (Theme::background, 0xE6));
    g.strokePath (track, arcStroke);

    juce::Path value;
    // Ordering the end points with min and max lets the arc draw even when the angle is below the
    // start.
    value.addCentredArc (cx, cy, R - T / 2.0f, R - T / 2.0f, 0.0f, juce::jmin (rotaryStartAngle, angle),
                         juce::jmax (rotaryStartAngle, angle), true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (f));
    g.strokePath (value, arcStroke);

    // The knob body.
    const auto K = R - 1.1f * T;
    const juce::Rectangle<float> knob (cx - K, cy - K, 2.0f * K, 2.0f * K);
    g.setGradientFill (juce::ColourGradient (Theme::panelLight.brighter (0.35f), cx - 0.4f * K, cy - 0.4f * K,
                                             Theme::panel.darker (0.5f), cx + 0.5f * K, cy + 0.5f * K, true));
    g.fillEllipse (knob);

    // Knobs of radius 14 or less skip the 28 grip ticks around the rim.
    if (K > 14.0f)
    {
        g.setColour (atAlpha (black, 0x47));
        for (int i = 0; i < 28; ++i)
        {
            const auto a = juce::MathConstants<float>::twoPi * (float) i / 28.0f;
            g.drawLine (cx + 0.9f * K * std::sin (a), cy - 0.9f * K * std::cos (a), cx + K * std::sin (a),
                        cy - K * std::cos (a), 1.0f);
        }
    }

    g.setColour (Theme::accent.withAlpha (0.45f * f));
    g.drawEllipse (knob, juce::jmax (0.06f * K, 1.4f));

    g.setGradientFill (juce::ColourGradient (atAlpha (white, 0x4C), cx - 0.35f * K, cy - 0.4f * K,
                                             transparentWhite, cx + 0.2f * K, cy + 0.15f * K, true));
    g.fillEllipse (cx - 0.9f * K, cy - 0.95f * K, 1.1f * K, 1.1f * K);

    // The pointer and its shadow, built pointing up and turned to the value.
    const auto PW = juce::jmax (0.2f * K, 3.0f);
    // The pointer and shadow are built around the origin pointing up (negative y). They are
    // rotated about the origin, then moved to the knob centre, so an angle of 0 points straight
    // up.
    const auto toValue = juce::AffineTransform::rotation (angle).translated (cx, cy);
    juce::Path shadow;
    // The shadow is 1.3 pointer widths wide against the pointer's 1.0, and it is drawn first, so
    // it shows as a dark border.
    shadow.addRoundedRectangle (-0.65f * PW, -0.88f * K, 1.3f * PW, 0.616f * K, 0.65f * PW);
    g.setColour (atAlpha (black, 0x80));
    g.fillPath (shadow, toValue);

    juce::Path pointer;
    pointer.addRoundedRectangle (-0.5f * PW, -0.88f * K, PW, 0.5984f * K, 0.5f * PW);
    g.setColour (Theme::accent.withMultipliedAlpha (f));
    g.fillPath (pointer, toValue);
}

juce::Label* SkeuomorphicLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);
    // Only this height matters; getLabelFont replaces the face with the numeric font.
    box->setFont (juce::Font (12.0f)); // drawn in AppFonts::numeric of this height, see getLabelFont
    box->setJustificationType (juce::Justification::centred);
    box->setColour (juce::Label::outlineWhenEditingColourId, Theme::accent);
    return box;
}

juce::Slider::SliderLayout SkeuomorphicLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // Every style other than RotaryHorizontalVerticalDrag keeps the V2 layout.
    if (slider.getSliderStyle() != juce::Slider::RotaryHorizontalVerticalDrag)
        return LookAndFeel_V2::getSliderLayout (slider);

    // Knobs always keep a strip for their value box below them.
    const auto width = slider.getWidth(), height = slider.getHeight();
    // The strip height is capped at the slider height. With height 80 and a 20-high text box, the
    // knob gets 60. A text box taller than the slider leaves the knob no height.
    const auto th = juce::jmin (height, slider.getTextBoxHeight());
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, width, height - th };
    layout.textBoxBounds = { 0, height - th, width, th };
    return layout;
}

//==============================================================================
// Menus and tooltips

void SkeuomorphicLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                          const juce::String& sectionName)
{
    g.setFont (AppFonts::heading (getPopupMenuFont().getHeight()));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // The header text uses 80 % of the row, aligned bottom-left, 12 pixels in.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

juce::Rectangle<int> SkeuomorphicLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText, Theme::text);
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);
    // The tip opens away from the nearer edges. Right of the parent area's centre it sits 12
    // pixels left of the pointer; otherwise it sits 24 to the right. Below the centre it sits 6
    // above; otherwise 6 below. The result is then pushed back inside the area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void SkeuomorphicLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);
    // The layout is centred in the full bounds. The 14 and 6 pixels of slack added in
    // getTooltipBounds become the padding.
    layoutTooltip (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds);
}
