#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The level of a bounce written to a file: the WAV writer clamps every sample beyond full scale, so
// a bounce that would pass it is lowered as a whole instead.
namespace BounceLevel
{
// Where a lowered bounce's peak sits: 0.1 dB below full scale.
inline constexpr float kCeiling = 0.98855309f;

// When the buffer's peak (the largest magnitude of any finite sample) is above full scale, scales
// every sample so that the peak sits at kCeiling and returns the decibels it was lowered by;
// otherwise leaves the buffer untouched and returns 0.
float lowerBelowFullScale (juce::AudioBuffer<float>& buffer);

// "Bounce lowered by 3.2 dB to stay below full scale".
juce::String describeLowering (float decibels);
} // namespace BounceLevel
