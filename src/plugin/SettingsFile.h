#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The Standalone app's settings file (its session, audio set-up and window position), written by the
// app itself: the framework's PropertiesFile only says whether a write worked, and the user is to be
// told why one did not (a full disk, a read-only folder, no permission). The file keeps the
// framework's format byte for byte, so PropertiesFile reads it as before, and it is replaced whole or
// not at all: the text goes to a temporary file beside it, named as the framework names its own
// (TOLVO_temp<hex>.settings for TOLVO.settings), which is synced and then renamed over it. A short
// write is no success here (the framework's stream would take one on a full disk for the whole file).
//
// Give the PropertiesFile the option doNotSave, so that the framework never writes the file itself.
namespace SettingsFile
{
    // Writes the settings to their file when they changed since the last write; the failure's text is
    // the system's reason. Takes the settings' lock. May throw std::bad_alloc.
    juce::Result saveIfNeeded (juce::PropertiesFile& settings);

    // The file's text, as the framework's PropertiesFile writes it.
    juce::String textOf (juce::PropertiesFile& settings);

    // Whether `name` is that of a temporary file beside `file`: its name without the extension, then
    // "_temp", hexadecimal digits and its extension.
    bool isTemporaryName (const juce::String& name, const juce::File& file);

    // Removes the temporary files a write cut short (by SIGKILL, a crash, power loss) left beside
    // `file`: plain files of that name last modified before `startedAt`, so that a write another
    // instance of the app is making now keeps its own. Gives how many it removed.
    int removeLeftovers (const juce::File& file, juce::Time startedAt);
}
