#pragma once

// What any decode must end in, whatever the file held: a refusal with its reason, or audio the rest of
// the system can take as it is (one or two channels, a rate and length within the decoder's limits,
// every sample finite and within +/-16.0). Shared by the decoder's fuzz target and its regression test.

#include "sound/SampleBank.h"

#include <cmath>

namespace DecodeResultCheck
{
// Empty when the result is sound, else what is wrong with it.
inline juce::String problemWith (const Engine::DecodeResult& result)
{
    if (result.data == nullptr)
        return result.error.isNotEmpty() ? juce::String() : "no audio and no reason";
    if (result.error.isNotEmpty())
        return "audio and a refusal: " + result.error;

    const auto& buffer = result.data->buffer;
    const int channels = buffer.getNumChannels(), frames = buffer.getNumSamples();
    const double rate = result.data->sampleRate;

    if (channels < 1 || channels > 2)
        return juce::String (channels) + " channels";
    if (! (rate >= Engine::kMinFileSampleRate && rate <= Engine::kMaxFileSampleRate))
        return "a rate of " + juce::String (rate) + " Hz";
    if (frames < 1 || frames > Engine::kMaxDecodedFrames || frames > rate * Engine::kMaxDecodeSeconds + 1.0)
        return juce::String (frames) + " frames at " + juce::String (rate) + " Hz";

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        for (int i = 0; i < frames; ++i)
            if (! (std::abs (x[i]) <= 16.0f)) // also false for NaN
                return "sample " + juce::String (i) + " of channel " + juce::String (ch) + " is " + juce::String (x[i]);
    }
    return {};
}
} // namespace DecodeResultCheck
