/*
 * Binds a rotary knob and a caption to one parameter of a Synth::LivePatch, chosen by index. Text
 * shown and typed is formatted and parsed from that parameter's unit. Moving the knob calls
 * patch.set. A 50 ms timer reads patch.get back, so changes made elsewhere show up, and
 * ignoreCallbacks keeps that update from being written back.
 */
#include "editor/PatchKnob.h"

#include "look/AppFonts.h"
#include "look/Theme.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int kTimerMs = 50;
constexpr double kPi = juce::MathConstants<double>::pi;

juce::String roundedText (float x)
{
    return juce::String ((juce::int64) std::round (x));
}

bool unitIs (const Synth::ParamInfo& row, const char* unit)
{
    return std::strcmp (row.unit, unit) == 0;
}
} // namespace

// Chooses the format from the unit. 1500 Hz reads "1.50k", 440 Hz reads "440", 2500 ms reads
// "2.50s", 4.5 ms reads "4.5ms", 120 ms reads "120ms", 3 dB reads "+3.0". Units not handled here
// get two decimals.
juce::String PatchKnob::valueToText (int index, double value)
{
    const auto& row = Synth::paramInfo (index);
    const auto x = (float) value;
    if (! std::isfinite (x))
        return juce::String (x);

    if (row.integer || unitIs (row, "ct"))
        return roundedText (x);
    if (unitIs (row, "Hz"))
        return x >= 1000.0f ? juce::String (x / 1000.0f, 2) + "k" : roundedText (x);
    if (unitIs (row, "ms"))
    {
        if (x >= 1000.0f)
            return juce::String (x / 1000.0f, 2) + "s";
        if (x < 10.0f)
            return juce::String (x, 1) + "ms";
        return juce::String (x, 0) + "ms";
    }
    // Values at or below 0.05 get no sign, so a level that shows as "0.0" is never written as
    // "+0.0".
    if (unitIs (row, "dB"))
        return (x > 0.05f ? "+" : "") + juce::String (x, 1);
    return juce::String (x, 2);
}

double PatchKnob::textToValue (int index, const juce::String& text)
{
    const auto& row = Synth::paramInfo (index);
    auto p = text.getCharPointer();
    // readDoubleValue moves `p` past the number, so what remains is the suffix. Narrowing to float
    // makes a number beyond float range infinite, and that becomes NaN below.
    const auto number = (double) (float) juce::CharacterFunctions::readDoubleValue (p);
    if (! std::isfinite (number))
        return std::numeric_limits<double>::quiet_NaN();

    // Only a leading "k" on Hz or "s" on ms scales the value: "1.5 k" gives 1500, "2s" gives 2000,
    // "250ms" stays 250 because its suffix starts with "m". Any other suffix is ignored.
    const auto suffix = juce::String (p).trimStart().toLowerCase();
    if (unitIs (row, "Hz") && suffix.startsWith ("k"))
        return number * 1000.0;
    if (unitIs (row, "ms") && suffix.startsWith ("s"))
        return number * 1000.0;
    return number;
}

PatchKnob::PatchKnob (Synth::LivePatch& p, int i, juce::Colour colour)
    : patch (p), index (juce::jlimit (0, Synth::kNumParams - 1, i))
{
    const auto& row = Synth::paramInfo (index);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // A sweep from 1.25π to 2.75π is 270 degrees, with the gap at the bottom. With `true`,
    // dragging stops at the ends instead of wrapping round.
    slider.setRotaryParameters ((float) (1.25 * kPi), (float) (2.75 * kPi), true);
    slider.setRange (row.min, row.max, row.integer ? 1.0 : 0.0);
    // The midpoint is the geometric mean, e.g. 20–20000 Hz puts about 632 Hz at the centre. It
    // needs min > 0, because the square root needs a positive product.
    if (row.logScale && row.min > 0.0f)
        slider.setSkewFactorFromMidPoint (std::sqrt ((double) row.min * (double) row.max));
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 15);
    slider.setMouseDragSensitivity (220);
    slider.setScrollWheelEnabled (false); // the knobs sit in a scrolling overlay
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.textFromValueFunction = [this] (double v) { return valueToText (index, v); };
    // A text that reads as no finite number leaves the knob where it is.
    slider.valueFromTextFunction = [this] (const juce::String& t)
    {
        const auto v = textToValue (index, t);
        return std::isnan (v) ? slider.getValue() : v;
    };
    // The starting value is set before onValueChange exists, so building the knob never writes to
    // the patch.
    slider.setValue (patch.get (index), juce::dontSendNotification);
    slider.onValueChange = [this]
    {
        if (! ignoreCallbacks)
            patch.set (index, (float) slider.getValue());
    };
    // Alt plus double-click resets the knob to the parameter's default.
    slider.setDoubleClickReturnValue (true, row.def, juce::ModifierKeys::altModifier);
    slider.setTooltip (juce::String (Synth::groupName (row.group)) + ": " + row.label);
    slider.updateText(); // the box shows the text function's format from the start
    addAndMakeVisible (slider);

    label.setText (row.label, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (AppFonts::heading (10.5f));
    label.setColour (juce::Label::textColourId, Theme::text.withAlpha ((juce::uint8) 0xD9));
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    startTimer (kTimerMs);
}

PatchKnob::~PatchKnob()
{
    stopTimer();
}

void PatchKnob::followPatch()
{
    const float p = patch.get (index);
    // The small tolerance stops float rounding from re-setting the slider on every tick.
    if (std::abs (p - (float) slider.getValue()) > 0.0001f)
    {
        ignoreCallbacks = true;
        slider.setValue (p, juce::dontSendNotification);
        ignoreCallbacks = false;
    }
}

void PatchKnob::timerCallback()
{
    followPatch();
}

void PatchKnob::resized()
{
    // The caption takes the top 13 px and the knob takes the rest. Both sizes are clamped so a
    // very short component gets no negative height.
    const int labelHeight = std::min (getHeight(), 13);
    label.setBounds (0, 0, getWidth(), labelHeight);
    slider.setBounds (0, 13, getWidth(), std::max (0, getHeight() - 13));
}
