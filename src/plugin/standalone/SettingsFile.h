#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The Standalone app's settings file (its session, audio set-up and window position), written by the
// app itself: the framework's PropertiesFile only says whether a write worked, and the user is to be
// told why one did not (a full disk, a read-only folder, no permission). The file keeps the
// framework's format byte for byte, so PropertiesFile reads it as before, and it is replaced whole or
// not at all: the text goes to a temporary file beside it, named as the framework names its own
// (TOLVO_temp<hex>.settings for TOLVO.settings), which is synced, renamed over it, and the folder
// synced, so that a save said to be done survives a power cut. A short write is no success here (the
// framework's stream would take one on a full disk for the whole file). The file keeps its mode (its
// replacement has no rights for others until it has it), and a symbolic link to it (as a dotfiles
// set-up makes) stays one: the file that the system finds through it is replaced, in its own folder.
// The writer holds a lock on its temporary file until the rename, which tells a start that the file
// is not left over.
//
// Give the PropertiesFile the option doNotSave, so that the framework never writes the file itself.
namespace SettingsFile
{
    // Writes the settings to their file when they changed since the last write; the failure's text is
    // the system's reason. Takes the settings' lock. May throw std::bad_alloc.
    juce::Result saveIfNeeded (juce::PropertiesFile& settings);

    // The file's text, as the framework's PropertiesFile writes it.
    juce::String textOf (juce::PropertiesFile& settings);

    // The file a write of `file` replaces: where the system finds it, through the symbolic links in its
    // path (a relative link's ".." is taken from the folder the link really is in); the parts that do
    // not exist yet, a dangling link's target among them, are taken as written. No file (juce::File())
    // where the links loop.
    juce::File writtenFile (const juce::File& file);

    // Whether `name` is that of a temporary file beside `file`: its name without the extension, then
    // "_temp", hexadecimal digits and its extension.
    bool isTemporaryName (const juce::String& name, const juce::File& file);

    // Removes the temporary files that writes cut short (by SIGKILL, a crash, power loss) left beside
    // the file a write of `file` replaces: plain files of that name last modified before `startedAt`
    // on which no writer holds a lock, so that a write still going on keeps its own. Gives how many it
    // removed.
    int removeLeftovers (const juce::File& file, juce::Time startedAt);
}
