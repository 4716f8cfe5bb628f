#pragma once

#include "sound/Instruments.h"

#include <array>
#include <atomic>

// The MIDI note number of every lane. The note-map panel writes entries on the message thread while
// the audio thread reads them, hence one atomic per lane.
struct NoteMap
{
    // General MIDI drum notes, one per lane in Inst order.
    static constexpr std::array<int, kNumInst> kDefaultNotes {
        36, 38, 39, 37, 41, 45, 48, 42, 46, 51, 49, 82, 54, 56, 75, 63, 60, 88, 89, 27
    };

    NoteMap();
    NoteMap (const NoteMap&) = delete;
    NoteMap& operator= (const NoteMap&) = delete;

    std::atomic<int>& operator[] (int lane) noexcept { return notes[(size_t) lane]; }
    const std::atomic<int>& operator[] (int lane) const noexcept { return notes[(size_t) lane]; }

    // The first lane in Inst order whose note is `note`, or noInst when no lane plays it.
    Inst laneForNote (int note) const noexcept;

    void resetToDefaults() noexcept;

    std::array<std::atomic<int>, kNumInst> notes;
};
