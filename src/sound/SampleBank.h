#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Engine
{

// One decoded audio file. Shared as std::shared_ptr<const SampleData> and never changed after decoding.
struct SampleData
{
    juce::AudioBuffer<float> buffer; // one channel for a mono file, else the file's first two
    double sampleRate = 44100.0;
    juce::String fileName;
};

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

// Decoding limits. Every decoded file is cut to 30 s at its own rate; files claiming a rate above the
// highest one accepted are refused, which also bounds the frame count of any decoded file, and so are
// files claiming a rate below the lowest one (no recording is made that slowly: such a header is damaged).
constexpr double kMaxDecodeSeconds = 30.0;
constexpr double kFallbackSampleRate = 44100.0;
constexpr double kMinFileSampleRate = 1000.0;
constexpr double kMaxFileSampleRate = 384000.0;
constexpr int kMaxDecodedFrames = 11520000; // 30 s at kMaxFileSampleRate

// The process-wide audio-format manager: WAV (default), AIFF, FLAC, Ogg Vorbis, the platform decoder
// where there is one, MP3. Filled once on first use; safe to call from several threads.
juce::AudioFormatManager& sharedFormatManager();

// The error of a file that did not fit in memory; loaders that copy decoded audio report the same.
inline constexpr const char* kOutOfMemory = "Not enough memory to load the file";

// A decoded file, or why there is none: a short plain text for a status line, empty on success.
struct DecodeResult
{
    std::shared_ptr<const SampleData> data;
    juce::String error;
};

// The one decoder of the system (one-shots, loops, stems, reference one-shots). At most 30 s and two
// channels; non-finite samples become silence. Only audio the file really holds is returned: a file
// cut short gives the audio up to the cut, and a file from which no audio decodes, whose audio is
// damaged part-way, or whose headers are not to be trusted gives no data and an error. Never throws.
DecodeResult decodeSampleFile (const juce::File& file);

// decodeSampleFile without the reason: null when nothing could be decoded.
std::shared_ptr<const SampleData> loadSampleFile (const juce::File& file);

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
