/*
 * Finds the largest finite sample magnitude across all channels, and if it is above 1.0 scales the
 * whole buffer down to kCeiling and reports the reduction in decibels.
 */
#include "plugin/BounceLevel.h"

#include <cmath>

namespace BounceLevel
{
namespace
{
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float magnitude = std::abs (samples[i]);
            // NaN and infinite samples are skipped, so they never set the peak or the gain.
            if (std::isfinite (magnitude) && magnitude > peak)
                peak = magnitude;
        }
    }
    return peak;
}
} // namespace

float lowerBelowFullScale (juce::AudioBuffer<float>& buffer)
{
    const float peak = peakOf (buffer);
    // A peak of exactly 1.0 still counts as in range and is left alone.
    if (peak <= 1.0f)
        return 0.0f;

    // A peak of 2.0 gets a gain of about 0.494 and reports about 6.1 dB.
    buffer.applyGain (kCeiling / peak);
    return juce::Decibels::gainToDecibels (peak / kCeiling);
}

juce::String describeLowering (float decibels)
{
    return "Bounce lowered by " + juce::String (decibels, 1) + " dB to stay below full scale";
}
} // namespace BounceLevel
