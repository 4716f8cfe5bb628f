#pragma once

#include <cstdint>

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
} // namespace MidiTools
