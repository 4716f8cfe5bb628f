#pragma once

#include "editor/CachedArt.h"

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The MIDI note of every lane, one scrolling row per lane with a slider and the note's name. A moved
// slider writes the processor's note map at once; the MIDI input and export read it from there.
class NoteMapPanel : public juce::Component,
                     private juce::Timer
{
public:
    struct Row
    {
        Inst inst = kick;
        juce::Label nameLabel;
        juce::Label noteNameLabel;
        juce::Slider noteSlider;
    };

    explicit NoteMapPanel (TolvoAudioProcessor& processor);
    ~NoteMapPanel() override;

    // The timer's work: every row shows the note map's current entry again, so a restored state or
    // a loaded kit shows up. A slider the user holds is left alone.
    void refreshFromProcessor();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    TolvoAudioProcessor& processor;

public:
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;

private:
    void noteChanged (Row& row);
    void showNote (Row& row, int note);
    void timerCallback() override;

    CachedArt plate; // the panel's plate and title

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteMapPanel)
};
