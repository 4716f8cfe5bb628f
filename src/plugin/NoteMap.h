#pragma once

#include "sound/Instruments.h"

#include <array>
#include <atomic>

// The MIDI note number of every lane. The note-map panel writes entries on the message thread while
// the audio thread reads them, hence one atomic per lane.
struct NoteMap
{
    NoteMap();
    NoteMap (const NoteMap&) = delete;
    NoteMap& operator= (const NoteMap&) = delete;

    std::atomic<int>& operator[] (int lane) noexcept { return notes[(size_t) lane]; }
    const std::atomic<int>& operator[] (int lane) const noexcept { return notes[(size_t) lane]; }

    // The first lane in Inst order whose note is `note`, or noInst when no lane plays it.
    Inst laneForNote (int note) const noexcept;

    // Every lane back to its default note from the lane table.
    void resetToDefaults() noexcept;

    std::array<std::atomic<int>, kNumInst> notes;
};
