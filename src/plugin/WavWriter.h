#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Writes the buffer as a 24-bit WAV file (stereo for two channels) through a temporary file in the
// target's folder. True only when every sample reached the disk and the target was replaced; on any
// failure (including a folder that does not exist, which is not created) the old target stays.
bool writeWavFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& target);
