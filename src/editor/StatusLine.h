#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A one-line label whose text may lead with a warning (a session that could not be saved), drawn in
// the look's warning colour so that it stands out; the rest is drawn in the label's own colour. It
// fits its text as a label does: squeezed a little, then cut at its end.
class StatusLine : public juce::Label
{
public:
    // Sets the text without notification; its first warningLength characters are the warning.
    void setText (const juce::String& text, int warningLength);

    int getWarningLength() const noexcept { return warningLength; }

    void paint (juce::Graphics&) override;

private:
    using juce::Label::setText;

    int warningLength = 0;
};
