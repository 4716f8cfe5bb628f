#pragma once

#include "decode/SampleDecode.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Engine
{

struct VelocityZone
{
    float lo = 0.0f; // inclusive, 0..1 velocity scale
    float hi = 1.0f; // inclusive
    std::vector<std::shared_ptr<const SampleData>> samples; // round-robin order
};

// The zones of one sample layer. Immutable once built; held as std::shared_ptr<const SampleBank>.
struct SampleBank
{
    // Drops zones without samples and sorts the rest by lo (ties in any order).
    explicit SampleBank (std::vector<VelocityZone> zones);

    std::vector<VelocityZone> zones;
};

// Round-robin counters of one sample layer: counter i serves zone i of whatever bank the layer holds.
// Empty until the engine is prepared; the audio thread only ever fetch-adds them.
struct RoundRobinState
{
    std::vector<std::atomic<juce::uint32>> counters;
};

constexpr int kRoundRobinCounters = 16;

// Zones for samples dropped on a slot: one zone per sample, equal widths, the first sample softest,
// the last zone ending exactly at 1. Null entries are skipped; null when nothing is left.
std::shared_ptr<const SampleBank> makeDroppedBank (const std::vector<std::shared_ptr<const SampleData>>& samples);

// Decodes the files in order, skipping those that give nothing, and builds a dropped bank from them.
std::shared_ptr<const SampleBank> loadDroppedBank (const std::vector<juce::File>& files);

// Index of the zone a velocity plays: the first zone (in bank order) containing it, bounds inclusive,
// else the nearest one, the first among equals. -1 for a bank without zones.
int chooseZone (const SampleBank& bank, float velocity);

// The sample of zone zoneIndex that plays next; advances that zone's round-robin counter when the
// zone has several samples and a counter. Null for an empty zone.
const std::shared_ptr<const SampleData>* pickRoundRobin (const VelocityZone& zone, int zoneIndex, RoundRobinState& rr);

//==============================================================================
// Bank slots. A sample layer keeps its bank in a spin lock plus a shared pointer (fields bankLock, bank).

// Takes a copy of the layer's bank under its lock (audio thread: one reference-count increment).
template <typename Layer>
std::shared_ptr<const SampleBank> snapshotBank (const Layer& layer)
{
    const juce::SpinLock::ScopedLockType lock (layer.bankLock);
    return layer.bank;
}

// Hands a replaced bank over to the release pool, so that whoever drops the last reference to it or to
// one of its samples (a voice on the audio thread, an audio-thread snapshot) never frees memory there.
void retireBank (std::shared_ptr<const SampleBank> bank);

// Publishes a complete bank into a layer (never from the audio thread): swaps the pointer under the
// lock and retires the old bank outside it.
template <typename Layer>
void publishBank (Layer& layer, std::shared_ptr<const SampleBank> bank)
{
    {
        const juce::SpinLock::ScopedLockType lock (layer.bankLock);
        std::swap (layer.bank, bank);
    }
    retireBank (std::move (bank));
}

} // namespace Engine
