#pragma once

#include <juce_core/juce_core.h>

class TolvoAudioProcessor;

// Whether a file chooser may open now. The chooser is a window the framework draws (a file list in the
// system's fonts, a thread that reads the folder), and the framework cannot survive running out of memory
// while it does: a chooser opens only while the interface has the room an analysis leaves it, as when a
// session is restored.
namespace FileChooserRoom
{
bool isThere();

// What the interface says instead; made when the program loads, so that saying it takes no memory.
extern const juce::String noRoomText;

// Whether the chooser may open (isThere()), said in the processor's chooser notice: noRoomText when it
// may not, and no longer that text once it may. Every chooser says it there, so the status line says it
// once however many could not open.
bool mayOpen (TolvoAudioProcessor&);
} // namespace FileChooserRoom
