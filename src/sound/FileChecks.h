#pragma once

#include <juce_core/juce_core.h>

namespace FileChecks
{
// True for a plain file that this process may read. Folders, named pipes, sockets and devices are
// refused: opening a pipe for reading blocks until someone writes to it.
bool isRegularReadableFile (const juce::File& file);
} // namespace FileChecks
