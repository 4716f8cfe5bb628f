#pragma once

#include "sound/Instruments.h"
#include "sound/SampleBank.h"
#include "sound/SynthPatch.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Engine
{

// Values of SoundSource::mode; any other value plays neither main layer.
enum SourceMode : int32_t
{
    modeSample = 0,
    modeSynth = 1,
    modeHybrid = 2
};

constexpr int kNumExtraLayers = 3;

// A further synth or sample layer of a lane. Every field is read and written directly; the bank only
// through snapshotBank / publishBank.
struct ExtraLayer
{
    std::atomic<bool> enabled { false };
    std::atomic<int32_t> kind { 0 }; // 0 synth layer (patch), anything else sample layer (bank)
    std::atomic<float> gain { 0.8f };
    std::atomic<float> pan { 0.0f }; // added to the lane's pan
    std::atomic<float> tune { 0.0f }; // semitones
    Synth::LivePatch patch;
    juce::SpinLock bankLock;
    std::shared_ptr<const SampleBank> bank; // guarded by bankLock; null plays nothing
    RoundRobinState rr;
};

// What plays when a lane is triggered. Not copyable as a whole: see copySoundSource.
struct SoundSource
{
    std::atomic<int32_t> mode { modeSynth };
    Synth::LivePatch patch;
    juce::SpinLock bankLock;
    std::shared_ptr<const SampleBank> bank; // guarded by bankLock; null plays nothing
    RoundRobinState rr;
    std::atomic<float> hybSynth { 0.6f };
    std::atomic<float> hybSample { 0.75f };
    std::atomic<float> gainDb { 0.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> mute { false };
    std::atomic<bool> solo { false };
    std::atomic<float> velSense { 1.0f };
    std::array<ExtraLayer, kNumExtraLayers> extras;
};

// Copies a lane's setup into another source (an offline bounce's engine): every setting, the patches
// value by value and the banks as snapshots published into the copy. The round-robin counters are
// not copied, so the copy starts every zone from its first sample. Not for the audio thread.
void copySoundSource (const SoundSource& from, SoundSource& to);

//==============================================================================
// The values a hit on a lane gives the engine's triggers.

// Lane gain as a linear factor: 0 at -100 dB and below.
float laneAmp (float gainDb);

// Velocity after the lane's sensitivity: 0 plays every hit at full velocity, 1 as played.
float effectiveVelocity (float velocity, float velSense);

// Closed and open hats choke each other (group 1); other lanes choke nothing.
int chokeGroupFor (Inst lane);

} // namespace Engine
