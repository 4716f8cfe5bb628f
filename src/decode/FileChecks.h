#pragma once

#include <juce_core/juce_core.h>

namespace FileChecks
{
// True for a plain file that this process may read. Folders, named pipes, sockets and devices are
// refused: opening a pipe for reading blocks until someone writes to it.
bool isRegularReadableFile (const juce::File& file);

// True for something that exists but is neither a plain file nor a folder: a device, a named pipe, a
// socket (links are followed). Such a target is written in place: renaming a file over it would
// replace it.
bool isSpecialFile (const juce::File& file);
} // namespace FileChecks
