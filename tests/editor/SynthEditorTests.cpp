// The synth editor overlay: 38 knobs on a live patch, their value texts and typed values, the group
// layout, following outside changes, and closing from its own button.
#include "EditorTestKit.h"

#include "editor/SynthEditor.h"
#include "look/AppFonts.h"
#include "look/Theme.h"

#include <cmath>

namespace
{
using namespace Synth::Param;

juce::Label* valueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

class SynthEditorTest : public ::testing::Test
{
protected:
    SynthEditorTest() { editor->setBounds (0, 0, 1240, 476); }

    PatchKnob& knob (int index) { return *editor->knobs[(size_t) index]; }

    // Types `text` into a knob's value box as the user would, and returns the patch value.
    float type (int index, const juce::String& text)
    {
        auto* box = valueBox (knob (index).slider);
        EXPECT_NE (box, nullptr);
        if (box != nullptr)
            box->setText (text, juce::sendNotificationSync);
        return patch.get (index);
    }

    Synth::LivePatch patch;
    std::unique_ptr<SynthEditor> editor = std::make_unique<SynthEditor> (patch, snare);
};

TEST_F (SynthEditorTest, KnobTexts)
{
    struct Case
    {
        int index;
        double value;
        const char* text;
    };
    const Case cases[] = {
        { tonPitch, 205.0, "205" },   { tonPitch, 3000.0, "3.00k" },  { tonDecay, 8.0, "8.0ms" },
        { tonDecay, 30.0, "30ms" },   { tonDecay, 123.457, "123.457ms" }, { tonDecay, 1500.0, "1.50s" },
        { outGain, 3.0, "+3.0" },     { outGain, 0.04, "0.0" },       { outGain, -6.0, "-6.0" },
        { mtOscs, 6.0, "6" },         { bsCount, 13.0, "13" },        { mtDetune, 12.6, "13" },
        { tonEnvAmt, 1.5, "1.50" },   { nzMode, 0.5, "0.50" },
    };
    for (const auto& c : cases)
    {
        auto& slider = knob (c.index).slider;
        slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text) << Synth::kInfo[(size_t) c.index].id;
        EXPECT_EQ (valueBox (slider)->getText(), c.text) << Synth::kInfo[(size_t) c.index].id;
    }
}

TEST_F (SynthEditorTest, TypedValuesReadTheKnobsOwnUnits)
{
    struct Case
    {
        int index;
        const char* typed;
        float value;
    };
    const Case cases[] = {
        { tonPitch, "3.00k", 3000.0f }, { tonPitch, "2.5k", 2500.0f }, { tonPitch, "2.5 kHz", 2500.0f },
        { tonPitch, "440", 440.0f },    { tonPitch, "5", 20.0f },      { tonPitch, "99k", 8000.0f },
        { tonDecay, "1.50s", 1500.0f }, { tonDecay, "8.0ms", 8.0f },   { tonDecay, "300", 300.0f },
        { outGain, "+3.0", 3.0f },      { outGain, "-6.0", -6.0f },    { mtOscs, "4.4", 4.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (type (c.index, c.typed), c.value) << Synth::kInfo[(size_t) c.index].id << " " << c.typed;

    // What a knob shows reads back as (nearly) what it holds, on every row.
    for (int i = 0; i < Synth::kNumParams; ++i)
    {
        auto& slider = knob (i).slider;
        const auto& row = Synth::kInfo[(size_t) i];
        for (double p : { 0.1, 0.5, 0.93 })
        {
            slider.setValue (slider.proportionOfLengthToValue (p), juce::sendNotificationSync);
            const float before = patch.get (i);
            const float after = type (i, slider.getTextFromValue (slider.getValue()));
            EXPECT_NEAR (after, before, 0.006 * (row.max - row.min) + 1.0e-3) << row.id << " " << p;
        }
    }

    // Text that reads as no number leaves the knob where it is.
    patch.set (tonPitch, 300.0f);
    knob (tonPitch).followPatch();
    EXPECT_FLOAT_EQ (type (tonPitch, "nan"), 300.0f);
}

TEST_F (SynthEditorTest, KnobTravelAndDefaults)
{
    auto& pitch = knob (tonPitch).slider;   // 20 .. 8000 Hz on a log scale
    EXPECT_NEAR (pitch.valueToProportionOfLength (400.0), 0.5, 1.0e-9);
    EXPECT_DOUBLE_EQ (pitch.getRotaryParameters().startAngleRadians, (float) (1.25 * juce::MathConstants<double>::pi));
    EXPECT_FALSE (pitch.isScrollWheelEnabled());
    EXPECT_EQ (pitch.getTooltip(), "TONAL: PITCH");
    EXPECT_EQ (knob (tonPitch).label.getText(), "PITCH");
    EXPECT_EQ (pitch.findColour (juce::Slider::rotarySliderFillColourId), Theme::accent);
    EXPECT_EQ (knob (bsLevel).slider.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xFF62FFB8));

    // 220 px of drag cover the whole range: 55 px up moves a quarter of the travel.
    auto& mode = knob (nzMode).slider;     // 0 .. 1, linear, at 0.5
    const auto centre = mode.getLocalBounds().getCentre().toFloat();
    EditorTestKit::drag (mode, centre, centre.translated (0.0f, -55.0f), 5);
    EXPECT_NEAR (patch.get (nzMode), 0.75f, 0.02f);

    // Integer rows move in whole steps.
    knob (mtOscs).slider.setValue (3.6, juce::sendNotificationSync);
    EXPECT_EQ (patch.get (mtOscs), 4.0f);

    // A double click returns to the row's default.
    EXPECT_TRUE (pitch.isDoubleClickReturnEnabled());
    EXPECT_EQ (pitch.getDoubleClickReturnValue(), 100.0);
}

TEST_F (SynthEditorTest, FollowsOutsideChangesWithoutWritingBack)
{
    auto changed = patch.snapshot();
    changed[tonPitch] = 440.0f;
    changed[nzDecay] = 1234.5f;
    changed[bsCount] = 3.0f;
    patch.assign (changed);

    for (auto& k : editor->knobs)
        k->followPatch();
    EXPECT_EQ (patch.snapshot(), changed); // bit for bit: the knobs did not write
    EXPECT_FLOAT_EQ ((float) knob (tonPitch).slider.getValue(), 440.0f);
    EXPECT_EQ (knob (nzDecay).slider.getTextFromValue (knob (nzDecay).slider.getValue()), "1.23s");
    EXPECT_EQ ((int) knob (bsCount).slider.getValue(), 3);
}

TEST_F (SynthEditorTest, LaysTheGroupsOutInColumns)
{
    EXPECT_EQ (editor->viewport.getBounds(), juce::Rectangle<int> (6, 34, 1228, 436));
    EXPECT_EQ (editor->closeButton.getBounds(), juce::Rectangle<int> (1166, 8, 60, 20));
    EXPECT_EQ (knob (tonLevel).getBounds(), juce::Rectangle<int> (8, 28, 76, 68));
    EXPECT_EQ (knob (tonDecay).getBounds(), juce::Rectangle<int> (90, 28, 76, 68));   // 6th of TONAL: 2nd column
    EXPECT_EQ (knob (nzLevel).getBounds(), juce::Rectangle<int> (190, 28, 76, 68));
    EXPECT_EQ (knob (rsG2).getBounds(), juce::Rectangle<int> (918 - 82 - 18, 28 + 74, 76, 68));
    EXPECT_EQ (knob (outVelTimbre).getBounds(), juce::Rectangle<int> (918, 28 + 2 * 74, 76, 68));
    EXPECT_EQ (editor->content.getHeight(), 400);
    EXPECT_EQ (editor->content.getWidth(), 1228 - editor->viewport.getScrollBarThickness());
    EXPECT_EQ (editor->indexOf (knob (rsF1)), rsF1);

    // Lower than 104 px: every group in a single row.
    editor->setSize (1240, 100);
    EXPECT_EQ (knob (tonDecay).getBounds(), juce::Rectangle<int> (8 + 5 * 82, 28, 76, 68));
    EXPECT_EQ (editor->content.getHeight(), 104);

    // Where the main editor puts it, over the lower panels of the 1280 x 860 canvas.
    EditorTestKit::LookCanvas canvas (1280, 500);
    canvas.addAndMakeVisible (*editor);
    editor->setBounds (20, 12, 1240, 476);
    EditorTestKit::snapshot (canvas, "synth-editor");
    canvas.removeChildComponent (editor.get());
}

// The title names the lane being edited, drawn whole even for the longest lane name: its accent
// letters reach as far right as the whole text is wide.
TEST_F (SynthEditorTest, TitleNamesTheLane)
{
    EditorTestKit::LookCanvas canvas (1240, 476);
    for (const auto& [lane, title] : { std::pair { snare, "SYNTH EDITOR - SNARE" },
                                       std::pair { other, "SYNTH EDITOR - OTHER / UNCLASSIFIED" } })
    {
        SynthEditor overlay (patch, lane);
        canvas.addAndMakeVisible (overlay);
        overlay.setBounds (0, 0, 1240, 476);
        EXPECT_EQ (overlay.getTitle(), title);

        const auto image = overlay.createComponentSnapshot ({ 0, 0, 1240, 30 });
        int rightmost = 0;
        for (int y = 6; y < 24; ++y)
            for (int x = 14; x < 1100; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 200 && c.getBlue() < 80)
                    rightmost = std::max (rightmost, x);
        EXPECT_NEAR (rightmost, 14.0f + AppFonts::heading (14.0f).getStringWidthFloat (title), 3.0f) << title;
        canvas.removeChildComponent (&overlay);
    }
}

TEST_F (SynthEditorTest, CloseLetsTheOwnerDeleteTheOverlay)
{
    int closes = 0;
    editor->onClose = [this, &closes]
    {
        ++closes;
        editor.reset();
    };
    editor->closeButton.onClick();
    EXPECT_NE (editor, nullptr); // not from inside the click
    EditorTestKit::pumpMessages();
    EXPECT_EQ (editor, nullptr);
    EXPECT_EQ (closes, 1);

    // An overlay deleted before its close request arrives is simply gone.
    editor = std::make_unique<SynthEditor> (patch, snare);
    editor->onClose = [&closes] { ++closes; };
    editor->closeButton.onClick();
    editor.reset();
    EditorTestKit::pumpMessages();
    EXPECT_EQ (closes, 1);
}
} // namespace
