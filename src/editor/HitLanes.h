#pragma once

#include "analysis/AnalysisTypes.h"
#include "sound/Instruments.h"

#include <juce_graphics/juce_graphics.h>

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
} // namespace HitLanes
