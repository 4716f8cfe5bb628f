#pragma once

#include <juce_core/juce_core.h>

namespace Cli
{
// Writes `bytes` to `target`. A plain file (or a new one) is replaced whole through a temporary file
// beside it, so a failed write leaves the old one as it was. Anything else (a device such as /dev/null,
// a named pipe, a terminal) is written in place: renaming a file over it would replace it. Returns an
// error text, empty on success.
juce::String writeOutputFile (const juce::File& target, const juce::MemoryBlock& bytes);
} // namespace Cli
