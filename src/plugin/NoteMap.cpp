/*
 * Looks up and resets each lane's MIDI note; the lookup scans lanes in order, so a note shared by
 * two lanes gives the lower lane.
 */
#include "plugin/NoteMap.h"

NoteMap::NoteMap()
{
    resetToDefaults();
}

Inst NoteMap::laneForNote (int note) const noexcept
{
    for (int lane = 0; lane < kNumInst; ++lane)
        if (notes[(size_t) lane].load() == note)
            return (Inst) lane;

    return noInst;
}

void NoteMap::resetToDefaults() noexcept
{
    for (int lane = 0; lane < kNumInst; ++lane)
        notes[(size_t) lane].store (kTable[(size_t) lane].defaultNote);
}
