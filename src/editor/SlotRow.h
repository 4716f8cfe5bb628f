#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// One lane of the slot rack: its name, sound-source mode, gain, pan and velocity sensitivity,
// mute, solo, the piano-roll switch, the synth editor button and the count of dropped one-shots.
// The mode, level and switch controls are bound to the lane's host parameters; audio files dropped
// on the row become the lane's velocity-layered sample bank.
class SlotRow : public juce::Component,
                public juce::FileDragAndDropTarget
{
public:
    SlotRow (TolvoAudioProcessor& processor, Inst lane);
    ~SlotRow() override;

    // At most this many dropped files are decoded: one velocity layer each.
    static constexpr int kMaxLayers = 16;

    std::function<void (Inst)> onOpenSynth;

private:
    TolvoAudioProcessor& processor;

public:
    const Inst inst;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Mirrors the processor into the controls the parameters do not cover: the piano-roll switch
    // and the sample count of the lane's bank.
    void refreshFromProcessor();

    // The info text for a bank of `samples` samples, with what the last drop left out.
    static juce::String infoText (int samples, int leftOut);

private:
    juce::Label nameLabel;
    juce::Label infoLabel;
    juce::ComboBox modeBox;
    juce::Slider gainSlider, panSlider, velSenseSlider;
    juce::ToggleButton muteButton { "M" }, soloButton { "S" }, rollButton { "ROLL" };
    juce::TextButton synthButton { "SYNTH" };

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<ComboBoxAttachment> modeAttachment;
    std::unique_ptr<SliderAttachment> gainAttachment, panAttachment, velSenseAttachment;
    std::unique_ptr<ButtonAttachment> muteAttachment, soloAttachment;

    bool dragOver = false;
    int lastDropLeftOut = 0; // files of the latest drop that gave no layer

    juce::Colour laneColour() const;
    juce::String laneName() const;
    int bankSampleCount() const;
    void setUpSlider (juce::Slider&, int textBoxWidth, const juce::String& tooltip);
    void attach();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotRow)
};
