#pragma once

#include "analysis/AnalysisTypes.h"
#include "sound/Instruments.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>

// How the hit views place and colour a hit: in its own lane, or in the classifier's suggestion
// while it is still assigned to other.
namespace HitLanes
{
inline int shownLane (const Analysis::Hit& hit) noexcept
{
    return hit.inst == other ? (int) hit.suggestion : (int) hit.inst;
}

inline bool isLane (int lane) noexcept { return lane >= 0 && lane < kNumInst; }

inline juce::Colour laneColour (int lane)
{
    return juce::Colour (kTable[(size_t) juce::jlimit (0, kNumInst - 1, lane)].colour);
}

// Marks a lane visible, so that a hit just moved or added there stays in sight. When no lane is
// marked the views show every lane already, and marking one would hide the other nineteen.
inline void showLane (std::array<bool, kNumInst>& laneVisible, int lane) noexcept
{
    const bool anyMarked = std::find (laneVisible.begin(), laneVisible.end(), true) != laneVisible.end();
    if (anyMarked && isLane (lane))
        laneVisible[(size_t) lane] = true;
}
} // namespace HitLanes
