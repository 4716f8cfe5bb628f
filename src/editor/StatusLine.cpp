/*
 * Draws a label whose first warningLength characters appear in Theme::warn. setText clamps that
 * count to the text and repaints only when the count changes, while the base setText handles the
 * text itself. With no warning, or while the label is being edited, the plain label painting is
 * used.
 */
#include "editor/StatusLine.h"

#include "look/Theme.h"

void StatusLine::setText (const juce::String& text, int length)
{
    // With 10 characters of text, a length of 25 becomes 10 and a length of -3 becomes 0.
    length = juce::jlimit (0, text.length(), length);
    if (length != warningLength)
    {
        warningLength = length;
        repaint();
    }
    juce::Label::setText (text, juce::dontSendNotification);
}

void StatusLine::paint (juce::Graphics& g)
{
    if (warningLength == 0 || isBeingEdited())
    {
        juce::Label::paint (g);
        return;
    }

    // As the look draws a label, with the text in two colours: one glyph stands for one character.
    g.fillAll (findColour (juce::Label::backgroundColourId));
    auto& look = getLookAndFeel();
    const auto textFont = look.getLabelFont (*this);
    const auto area = look.getLabelBorderSize (*this).subtractedFrom (getLocalBounds()).toFloat();
    juce::GlyphArrangement rest;
    // The text is fitted as a label fits it, into as many lines as the height holds and at least
    // one.
    rest.addFittedText (textFont, getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                        getJustificationType(), juce::jmax (1, (int) (area.getHeight() / textFont.getHeight())),
                        getMinimumHorizontalScale());
    auto warning = rest;
    // Removing from warningLength to the end (-1) leaves only the warning glyphs; the next call
    // drops those glyphs from `rest`.
    warning.removeRangeOfGlyphs (warningLength, -1);
    rest.removeRangeOfGlyphs (0, warningLength);

    g.setColour (Theme::warn);
    warning.draw (g);
    g.setColour (findColour (juce::Label::textColourId));
    rest.draw (g);
    g.setColour (findColour (juce::Label::outlineColourId));
    // The outline is drawn last, over both runs of text, as the label draws its own.
    g.drawRect (getLocalBounds());
}
