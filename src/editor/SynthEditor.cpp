/*
 * Shows an overlay with one knob per synth patch parameter, grouped by Synth::Group into
 * colour-coded blocks of columns inside a scrolling content component. layout() works out how many
 * knob rows fit the viewport height, places each group's knobs column by column and records where
 * each group starts. resized applies that layout and copies the group starts into groupTitleX,
 * which Content::paint reads to draw the group titles. The close button defers onClose through the
 * message queue.
 */
#include "editor/SynthEditor.h"

#include "editor/TitledPlate.h"
#include "look/AppFonts.h"
#include "look/Theme.h"

#include <algorithm>

namespace
{
constexpr int kNumGroups = 6;
constexpr int kColumnWidth = 82;
constexpr int kRowHeight = 74;
constexpr int kKnobWidth = 76;
constexpr int kKnobHeight = 68;
constexpr int kGroupGap = 18;
constexpr int kTop = 28;
} // namespace

juce::Colour SynthEditor::groupColour (Synth::Group group)
{
    switch (group)
    {
        case Synth::TONAL: return Theme::accent;
        case Synth::NOISE: return Theme::cool;
        case Synth::METAL: return Theme::warn;
        case Synth::BURST: return juce::Colour (0xFF62FFB8);
        case Synth::RESONATOR: return juce::Colour (0xFFFF6EC7);
        case Synth::OUTPUT: break;
    }
    // OUTPUT, and any value the switch does not name, use the plain text colour.
    return Theme::text;
}

//==============================================================================================
SynthEditor::Content::Content (SynthEditor* o) : owner (o) {}

SynthEditor::Content::~Content() = default;

void SynthEditor::Content::paint (juce::Graphics& g)
{
    // Without an owner there are no title positions to read.
    if (owner == nullptr)
        return;

    g.setFont (AppFonts::industrial (10.5f));
    for (int group = 0; group < kNumGroups; ++group)
    {
        const int x = owner->groupTitleX[(size_t) group];
        // A group with a negative title position gets no title.
        if (x < 0)
            continue;
        g.setColour (groupColour ((Synth::Group) group).withAlpha ((juce::uint8) 0xD9));
        g.drawText (Synth::groupName ((Synth::Group) group), juce::Rectangle<int> (x, 8, 200, 16),
                    juce::Justification::centredLeft, true);
    }
}

//==============================================================================================
SynthEditor::SynthEditor (Synth::LivePatch& p, Inst lane)
    : patch (p)
{
    // The lane is clamped so that an out-of-range value still indexes a valid table row.
    const auto& row = kTable[(size_t) std::clamp ((int) lane, 0, kNumInst - 1)];
    setTitle ("SYNTH EDITOR - " + juce::String (row.name).toUpperCase());

    for (int i = 0; i < Synth::kNumParams; ++i)
    {
        // Knob i is bound to patch parameter i and is coloured by that parameter's group.
        auto knob = std::make_unique<PatchKnob> (patch, i, groupColour (Synth::paramInfo (i).group));
        content.addAndMakeVisible (*knob);
        knobs.push_back (std::move (knob));
    }

    // False means the viewport does not delete `content`, which is a member.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    closeButton.setButtonText ("CLOSE");
    closeButton.setTooltip ("Close the synth editor (your changes are kept).");
    closeButton.onClick = [this] { requestClose(); };
    addAndMakeVisible (closeButton);
}

SynthEditor::~SynthEditor() = default;

// The owner deletes the overlay from onClose, so the call waits until the button's click has
// returned, and the callback runs from a copy that outlives the overlay.
void SynthEditor::requestClose()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SynthEditor> (this)]
    {
        if (safe == nullptr || ! safe->onClose)
            return;
        const auto close = safe->onClose;
        close();
    });
}

int SynthEditor::indexOf (PatchKnob& knob) const
{
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i].get() == &knob)
            return (int) i;
    // A knob that is not found gives 0, the same as the first knob.
    return 0;
}

SynthEditor::Layout SynthEditor::layout() const
{
    // A 400 px viewport gives (400 - 30) / 74 = 5 rows. Any height below 104 counts as 104, which
    // gives exactly 1 row.
    const int rows = std::max (1, (std::max (viewport.getHeight(), 104) - 30) / kRowHeight);

    Layout l;
    l.knobBounds.resize (knobs.size());
    int x = 8;
    for (int group = 0; group < kNumGroups; ++group)
    {
        int n = 0;
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            if (Synth::paramInfo ((int) i).group != group)
                continue;
            // Knobs fill a column top to bottom before starting the next: with 5 rows, a group's
            // knob n = 7 goes to column 1, row 2.
            const int top = kTop + kRowHeight * (n % rows);
            l.knobBounds[i] = { x + kColumnWidth * (n / rows), top, kKnobWidth, kKnobHeight };
            l.bottom = std::max (l.bottom, top + kKnobHeight);
            ++n;
        }
        if (n == 0)
            continue;
        l.groupX[group] = x;
        // The group's column count is rounded up: 7 knobs in 5 rows take 2 columns, so x advances
        // by 2 × 82 + 18 = 182.
        x += (n + rows - 1) / rows * kColumnWidth + kGroupGap;
    }
    l.right = x;
    return l;
}

void SynthEditor::paint (juce::Graphics& g)
{
    // The title may run up to the close button.
    paintTitledPlate (g, plate, *this, 6.0f, Theme::panel, 0.8f, 1.8f, getTitle(), AppFonts::heading (14.0f),
                      { 14, 6, std::max (0, getWidth() - 96), 18 });
}

void SynthEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // The viewport sits under the 34 px title strip, with a 6 px margin on each side and at the
    // bottom.
    viewport.setBounds (6, 34, std::max (w - 12, 0), std::max (h - 40, 0));
    closeButton.setBounds (w - 74, 8, 60, 20);

    const auto l = layout();
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (l.knobBounds[i]);
    std::copy (std::begin (l.groupX), std::end (l.groupX), groupTitleX.begin());

    // The content is at least as wide as the viewport minus its bar, and wider when the groups
    // need horizontal scrolling.
    content.setSize (std::max (viewport.getWidth() - viewport.getScrollBarThickness(), l.right), l.bottom + 8);
    // The repaint moves the group titles to the new groupTitleX positions.
    content.repaint();
}
