/*
 * Checks that enough memory is free to open a file chooser, and records the result in the
 * processor's chooser notice under processor.stateLock.
 */
#include "editor/FileChooserRoom.h"

#include "analysis/MemoryHeadroom.h"
#include "plugin/PluginProcessor.h"

namespace FileChooserRoom
{
const juce::String noRoomText { "Not enough memory to open the file chooser" };

bool isThere()
{
    return MemoryHeadroom::hasRoomFor (MemoryHeadroom::kLeftToOthers);
}

bool mayOpen (TolvoAudioProcessor& processor)
{
    const bool room = isThere();
    const juce::ScopedLock lock (processor.stateLock);
    auto& notice = processor.chooserNotice;
    // Only noRoomText is cleared once there is room again; a notice of any other text stays as it
    // is.
    if (! room)
        notice = noRoomText;
    else if (notice == noRoomText)
        notice.clear();
    return room;
}
} // namespace FileChooserRoom
