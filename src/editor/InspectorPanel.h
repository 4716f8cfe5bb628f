#pragma once

#include "editor/CachedArt.h"

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The one selected hit: its time, confidence, the classifier's suggestion and its status, with
// controls to correct its velocity and lane (a new lane also teaches the classifier), delete it, or
// fit its lane's synth patch to its sound. Edits the processor's hit list in place.
class InspectorPanel : public juce::Component,
                       private juce::Timer
{
public:
    explicit InspectorPanel (TolvoAudioProcessor& processor);
    ~InspectorPanel() override;

    // Shows the hit `selectedHitId` names, or the empty state when there is none.
    void refreshFromHit();

    // The timer's work: drops a selection whose hit is gone, and shows the hit again when any of
    // its shown fields changed elsewhere (a reassignment, a velocity dragged in the piano roll,
    // quantising).
    void followSelectedHit();

    // The control actions, as the controls run them.
    void editVelocity();
    void reassignLane();
    void deleteSelectedHit();
    void fitSynthToHit();

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (Inst)> onOpenSynth;

private:
    TolvoAudioProcessor& processor;

public:
    int selectedHitId = -1;

    juce::Label timeLabel;
    juce::Label confidenceLabel;
    juce::Label suggestionLabel;
    juce::Label statusLabel;
    juce::Slider velocitySlider;
    juce::ComboBox laneBox;
    juce::TextButton deleteButton;
    juce::TextButton fitButton;

private:
    // Everything the panel shows of a hit; equal values show equal controls.
    struct Shown
    {
        bool found = false;
        juce::String status, time, confidence, suggestion;
        int laneId = 0;
        int velocity = 0;

        bool operator== (const Shown& o) const;
        bool operator!= (const Shown& o) const { return ! (*this == o); }
    };

    Analysis::Hit* findSelectedHit();
    Shown describe (const Analysis::Hit* hit) const;
    void timerCallback() override;

    bool updating = false;
    Shown shown;

    CachedArt plate; // the panel's plate and title

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InspectorPanel)
};
