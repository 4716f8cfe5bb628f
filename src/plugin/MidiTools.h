#pragma once

#include "analysis/AnalysisTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

struct NoteMap;

namespace MidiTools
{
// Options of the MIDI export. The first four fields are also the quantise settings of the hit list.
struct ExportOptions
{
    int32_t division = 0;       // grid: divisions of a 4/4 bar (one step is 4 / division beats); <= 0 no grid
    float strength = 1.0f;      // share of the way to the nearest grid point, used clamped to 0..1
    bool swing = false;         // odd grid steps are delayed
    float swingAmount = 0.15f;  // that delay in grid steps, used clamped to 0..0.5
    bool includeOther = true;   // hits of lane other are exported
    int32_t ppq = 960;          // ticks per quarter note
    double humanizeMs = 0.0;    // spread of a random timing offset; <= 0 none
    int32_t lowNote = 0;        // lowest note written (inclusive)
    int32_t highNote = 127;     // highest note written (inclusive)
    float noteLengthMs = 40.0f; // length of every note (at least one tick)
};

// Slowest tempo a MIDI file can state: its tempo field holds at most 2^24 - 1 microseconds per beat.
constexpr double kMinFileBpm = 60000000.0 / 16777215.0;

// The tempo a file is written at: the loop's when a file can state it, else the fallback tempo.
double fileTempo (double bpm) noexcept;

// One track: tempo, 4/4 time signature and one note per exported hit on its lane's note, quantised
// with the grid of the options when the loop has a tempo. Never fails.
juce::MidiFile buildMidiFile (const std::vector<Analysis::Hit>& hits, const NoteMap& noteMap, double bpm,
                              const ExportOptions& options);

// Writes a standard MIDI file (format 1) through a temporary file next to the target, creating a
// missing folder. True only when every byte reached the disk and the target was replaced; on any
// failure the old target is left as it was and no temporary file stays behind.
bool writeMidiFile (const juce::MidiFile& file, const juce::File& target);
} // namespace MidiTools
