#pragma once

#include "editor/CachedArt.h"

#include "editor/PatchKnob.h"
#include "sound/Instruments.h"
#include "sound/SynthPatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The overlay that shows one lane's drum-synth patch as 38 knobs in six titled groups and edits the
// lane's live patch directly while it plays. Its title names the lane. Its owner opens it and
// deletes it when told to close.
class SynthEditor : public juce::Component
{
public:
    SynthEditor (Synth::LivePatch& patch, Inst lane);
    ~SynthEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The knob's position in `knobs` (its parameter row); 0 for a knob that is not in the list.
    int indexOf (PatchKnob& knob) const;

    // The colour of a synth section's knob arcs and title.
    static juce::Colour groupColour (Synth::Group group);

    // Called, after the click has finished, when CLOSE is pressed; the owner may delete the overlay.
    std::function<void()> onClose;

    // The scrolled surface that holds the knobs and draws the group titles.
    class Content : public juce::Component
    {
    public:
        explicit Content (SynthEditor* owner);
        ~Content() override;
        void paint (juce::Graphics&) override;

        SynthEditor* owner = nullptr;
    };

private:
    Synth::LivePatch& patch;

public:
    std::vector<std::unique_ptr<PatchKnob>> knobs;
    juce::Viewport viewport;
    Content content { this };
    juce::TextButton closeButton;

private:
    // Where everything goes for the viewport's current height: each knob's bounds (in `knobs`
    // order), each group's left edge (-1 for a group without knobs), and the right and bottom edges
    // of it all.
    struct Layout
    {
        std::vector<juce::Rectangle<int>> knobBounds;
        int groupX[6] { -1, -1, -1, -1, -1, -1 };
        int right = 8;
        int bottom = 28;
    };

    Layout layout() const;
    void requestClose();

    std::array<int, 6> groupTitleX { -1, -1, -1, -1, -1, -1 }; // from the last layout, for the titles

    CachedArt plate; // the panel's plate and title

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthEditor)
};
