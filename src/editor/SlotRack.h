#pragma once

#include "editor/SlotRow.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The mixer of the sound sources: one SlotRow per lane in a scrolling list, showing only the lanes
// the current loop uses unless SHOW ALL is on.
class SlotRack : public juce::Component,
                 private juce::Timer
{
public:
    explicit SlotRack (TolvoAudioProcessor& processor);
    ~SlotRack() override;

    std::function<void (Inst)> onOpenSynth;

    void resized() override;

    // Shows the rows of the visible lanes (or all of them) one under the other.
    void layoutRows();

    // The timer's work: re-lays the rows when the lane visibility or SHOW ALL changed, and lets
    // every row mirror the processor.
    void refreshFromProcessor();

private:
    TolvoAudioProcessor& processor;
    juce::ToggleButton showAllButton { "SHOW ALL" };
    juce::Label hiddenLabel;

public:
    juce::Viewport viewport;
    juce::Component content;

private:
    std::vector<std::unique_ptr<SlotRow>> rows;
    juce::uint32 lastLaneMask = 0;
    bool lastShowAll = false;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotRack)
};
