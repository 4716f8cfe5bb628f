/*
 * Builds per-lane parameter IDs from the lane table's key and a suffix.
 */
#include "plugin/ParamIDs.h"

#include <algorithm>

namespace ParamIDs
{
juce::String slotId (Inst inst, const char* suffix)
{
    const auto lane = std::clamp ((int) inst, 0, kNumInst - 1);
    return juce::String (kTable[(size_t) lane].key) + "." + suffix;
}
} // namespace ParamIDs
