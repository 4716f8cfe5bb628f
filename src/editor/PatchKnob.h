#pragma once

#include "sound/SynthPatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One synth parameter of a live patch as a rotary knob with its label above and an editable value
// box below. Turning it writes the patch at once; its timer follows changes made elsewhere.
class PatchKnob : public juce::Component,
                  private juce::Timer
{
public:
    PatchKnob (Synth::LivePatch& patch, int index, juce::Colour colour);
    ~PatchKnob() override;

    // The knob's value text for parameter row `index` ("3.00k", "1.50s", "8.0ms", "+3.0", ...).
    static juce::String valueToText (int index, double value);
    // A typed text read back in the row's unit, with the suffixes valueToText prints ("k" on Hz
    // rows, "s" and "ms" on ms rows); a bare number is in the row's unit. NaN when no number parses
    // to a finite value.
    static double textToValue (int index, const juce::String& text);

    // The timer's work: moves the knob to the patch's value when something else changed it,
    // without writing the patch.
    void followPatch();

    void resized() override;

    int getIndex() const noexcept { return index; }

private:
    Synth::LivePatch& patch;
    int index;

public:
    juce::Slider slider;
    juce::Label label;

private:
    void timerCallback() override;

    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchKnob)
};
