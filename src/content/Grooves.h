#pragma once

#include "sound/Instruments.h"

#include <juce_core/juce_core.h>

#include <vector>

// One timed hit of a groove.
struct GrooveHit
{
    double time = 0.0; // seconds from the loop start
    Inst inst = Inst::kick;
    float velocity = 0.8f; // 0..1
};

// A named drum pattern: tempo, loop length and hits. Factory grooves keep their hits sorted by time.
struct GroovePreset
{
    juce::String name;
    juce::String category;
    double bpm = 120.0;
    double loopBeats = 4.0;
    std::vector<GrooveHit> hits;
};

// The twelve factory groove genres, in browser order. The editor numbers its genre entries by
// position in this list, so the order is part of the interface.
std::vector<juce::String> getGroovePresetCategories();

// The thirty-six factory grooves, three per genre (basic, variation, fill) in genre order.
std::vector<GroovePreset> getGroovePresets();
