#include "editor/FileChooserRoom.h"

#include "analysis/MemoryHeadroom.h"

namespace FileChooserRoom
{
const juce::String noRoomText { "Not enough memory to open the file chooser" };

bool isThere()
{
    return MemoryHeadroom::hasRoomFor (MemoryHeadroom::kLeftToOthers);
}
} // namespace FileChooserRoom
