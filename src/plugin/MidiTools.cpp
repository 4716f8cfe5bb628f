#include "plugin/MidiTools.h"

#include "plugin/LoopQuantize.h"
#include "plugin/NoteMap.h"
#include "plugin/SafeWrite.h"
#include "plugin/SaneRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MidiTools
{
namespace
{
constexpr int kDefaultPpq = 960;
constexpr int kChannel = 1;
constexpr int kStreamBufferBytes = 16384;

// Beyond this a tick no longer fits the file writer's integer tick positions.
constexpr double kMaxTick = 1.0e9;

// The lane a hit exports on, or noInst when it is not exported: hits of lane other go out on the
// classifier's suggestion (which may be other again) unless other is excluded.
Inst exportLane (const Analysis::Hit& hit, bool includeOther)
{
    Inst lane = hit.inst;

    if (lane == other)
    {
        if (! includeOther)
            return noInst;
        lane = hit.suggestion;
    }

    return (lane >= 0 && lane < kNumInst) ? lane : noInst;
}

// A normal timing offset (standard deviation of one) that depends only on the hit, so every
// export of the same hit moves it the same way.
float humanizeDraw (int32_t id, double timeBeforeQuantise)
{
    const double micros = std::clamp (timeBeforeQuantise * 1000000.0, -9.0e18, 9.0e18);
    const uint64_t seed = (uint64_t) (int64_t) id * 7919u + (uint64_t) (int64_t) micros;

    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 0x9E3779B97F4A7C15ull + 0x1234567ull;
    if (s == 0)
        s = 1;

    auto next = [&s]
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return (float) ((s * 0x2545F4914F6CDD1Dull) >> 40) * (1.0f / 16777216.0f);
    };

    next();
    next();
    const float u1 = next();
    const float u2 = next();
    return std::sqrt (-2.0f * std::log (std::max (u1, 1.0e-7f))) * std::cos (2.0f * juce::MathConstants<float>::pi * u2);
}

uint8_t velocityByte (float velocity)
{
    const float v = std::isfinite (velocity) ? std::clamp (velocity, 0.0f, 1.0f) : 0.0f;
    return (uint8_t) std::clamp (std::lround (v * 126.0f + 1.0f), 1L, 127L);
}
} // namespace

double fileTempo (double bpm) noexcept
{
    return (std::isfinite (bpm) && bpm >= kMinFileBpm) ? bpm : SaneRanges::kFallbackBpm;
}

juce::MidiFile buildMidiFile (const std::vector<Analysis::Hit>& hits, const NoteMap& noteMap, double bpm,
                              const ExportOptions& options)
{
    const int ppq = (options.ppq > 0 && options.ppq <= 0x7FFF) ? options.ppq : kDefaultPpq;
    const double tempo = fileTempo (bpm);
    const double ticksPerSecond = (double) ppq * tempo / 60.0;
    const double noteTicks = std::max ((double) options.noteLengthMs * 0.001 * ticksPerSecond, 1.0);

    // The grid follows the loop's own tempo; without one (0 or less) nothing is quantised.
    const auto grid = LoopQuantize::makeGrid (bpm, options.division, options.strength, options.swing,
                                              options.swingAmount);

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / tempo)).withTimeStamp (0.0));
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (0.0));

    for (const auto& hit : hits)
    {
        const Inst lane = exportLane (hit, options.includeOther);
        if (lane == noInst)
            continue;

        const int note = noteMap[lane].load();
        if (note < options.lowNote || note > options.highNote)
            continue;

        const double ownTime = std::isfinite (hit.time) ? hit.time : 0.0;
        double t = LoopQuantize::quantizeTime (ownTime, grid);

        if (options.humanizeMs > 0.0)
            t += options.humanizeMs * (double) humanizeDraw (hit.id, ownTime) * 0.001 * 0.5;

        const double onTick = std::max (t, 0.0) * ticksPerSecond;
        if (! (onTick + noteTicks < kMaxTick))
            continue;

        const int key = note & 0x7F;
        track.addEvent (juce::MidiMessage::noteOn (kChannel, key, velocityByte (hit.velocity)).withTimeStamp (onTick));
        track.addEvent (juce::MidiMessage::noteOff (kChannel, key, (uint8_t) 0).withTimeStamp (onTick + noteTicks));
    }

    // A note still sounding when its key strikes again is cut there.
    track.updateMatchedPairs();
    track.sort();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ppq);
    file.addTrack (track);
    return file;
}

bool writeMidiFile (const juce::MidiFile& file, const juce::File& target)
{
    target.getParentDirectory().createDirectory();

    // The file is laid out in memory first so that its exact size is known: the size on disk is
    // the proof that nothing was cut short.
    juce::MemoryOutputStream bytes;
    if (! file.writeTo (bytes, 1))
        return false;

    const juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile(), kStreamBufferBytes);
        if (! out.openedOk())
            return false;

        if (! out.write (bytes.getData(), bytes.getDataSize()) || ! SafeWrite::flushedOk (out))
            return false;
    }

    return SafeWrite::replaceTarget (temp, (juce::int64) bytes.getDataSize());
}
} // namespace MidiTools
