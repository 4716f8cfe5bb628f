#pragma once

#include "sound/Instruments.h"

#include <juce_core/juce_core.h>

// Host parameter identifiers.
namespace ParamIDs
{
inline constexpr const char* masterGainDb = "masterGainDb";
inline constexpr const char* syncToHost = "syncToHost";

// Suffixes of the eight per-lane parameters.
inline constexpr const char* mode = "mode";
inline constexpr const char* gain = "gain";
inline constexpr const char* pan = "pan";
inline constexpr const char* velSense = "velSense";
inline constexpr const char* mute = "mute";
inline constexpr const char* solo = "solo";
inline constexpr const char* hybSynth = "hybSynth";
inline constexpr const char* hybSample = "hybSample";

// Lane key, a full stop and the suffix ("kick.gain"). The lane is limited to 0..19 first, so the
// no-lane value names lane other.
juce::String slotId (Inst inst, const char* suffix);
} // namespace ParamIDs
