#pragma once

#include "sound/Instruments.h"
#include "sound/SynthPatch.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// A ready-made synth kit. Lanes the kit leaves undefined keep default patches and the sample mode.
struct FactoryKit
{
    juce::String name;
    juce::String category;
    std::array<bool, kNumInst> used {};                   // the kit defines the lane
    std::array<Synth::PatchValues, kNumInst> patches {};  // meaningful where used
    std::array<int, kNumInst> sourceMode {};              // 0 Sample, 1 Synth, 2 Hybrid
};

// The six factory kit genres, in browser order. The editor numbers its genre entries by position in
// this list, so the order is part of the interface.
std::vector<juce::String> getFactoryKitCategories();

// The eleven factory kits, each lane's patch derived from that lane's calibrated default.
std::vector<FactoryKit> getFactoryKits();
