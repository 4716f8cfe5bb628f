#pragma once

#include <juce_core/juce_core.h>

// Files the processor writes go to a temporary file beside the target first; the target is only
// replaced once the temporary file holds every byte. A full disk can cut a write short without an
// error code (a short write sets no stream status), so the size on disk is what decides.
namespace SafeWrite
{
    // Flushes the stream to the disk and tells whether everything so far got there without error.
    inline bool flushedOk (juce::FileOutputStream& stream)
    {
        stream.flush();
        return stream.getStatus().wasOk();
    }

    // Replaces the target with the (closed) temporary file when that holds exactly expectedBytes.
    inline bool replaceTarget (const juce::TemporaryFile& temp, juce::int64 expectedBytes)
    {
        return temp.getFile().getSize() == expectedBytes && temp.overwriteTargetFileWithTemporary();
    }
}
