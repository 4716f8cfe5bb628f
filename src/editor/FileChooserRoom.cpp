#include "editor/FileChooserRoom.h"

#include "analysis/MemoryHeadroom.h"

namespace FileChooserRoom
{
const juce::String noRoomText { "Not enough memory to open the file chooser" };

bool isThere()
{
    return MemoryHeadroom::hasRoomFor (MemoryHeadroom::kLeftToOthers);
}

bool sayRoom (bool room, juce::String& notice)
{
    if (! room)
        notice = noRoomText;
    else if (notice == noRoomText)
        notice.clear();
    return room;
}
} // namespace FileChooserRoom
