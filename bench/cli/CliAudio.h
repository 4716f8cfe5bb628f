#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Cli
{
// Writes mono samples as a 24-bit WAV as writeOutputFile does (CliOutput.h): a plain file is replaced
// whole, so a failed write leaves an existing file alone; a device or a pipe is written in place.
// Returns an error text, empty on success.
juce::String writeWav24 (const juce::File& target, const std::vector<float>& samples, double sampleRate);
} // namespace Cli
