#pragma once

#include <juce_core/juce_core.h>

// Whether a file chooser may open now. The chooser is a window the framework draws (a file list in the
// system's fonts, a thread that reads the folder), and the framework cannot survive running out of memory
// while it does: a chooser opens only while the interface has the room an analysis leaves it, as when a
// session is restored.
namespace FileChooserRoom
{
bool isThere();

// What the interface says instead; made when the program loads, so that saying it takes no memory.
extern const juce::String noRoomText;

// Whether the chooser may open (`room`, from isThere()), said in the status notice a chooser reports
// through: noRoomText when it may not, and no longer that text once it may.
bool sayRoom (bool room, juce::String& notice);
} // namespace FileChooserRoom
