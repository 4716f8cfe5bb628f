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
    // The file a write of the settings replaces: where the system finds it through the symbolic links
    // in the settings' path (a relative link's ".." is taken from the folder the link really is in).
    // The parts that do not exist yet at the end of the path, a dangling link's target among them,
    // are taken as written, and made by the write. Where the system finds no file to replace (a ".."
    // after a part that does not exist, a part that is not a folder followed by more or by a slash,
    // links that loop), there is no file and `error` is the system's reason.
    struct Target
    {
        juce::File file;
        int error = 0;
    };

    Target writtenFile (const juce::File& settingsPath);

    // Writes the settings to `target` when they changed since the last write; the failure's text is
    // the system's reason. May throw std::bad_alloc.
    juce::Result saveIfNeeded (juce::PropertiesFile& settings, const Target& target);

    // The file's text, as the framework's PropertiesFile writes it.
    juce::String textOf (juce::PropertiesFile& settings);

    // Whether `name` is that of a temporary file beside `file`: its name without the extension, then
    // "_temp", hexadecimal digits and its extension.
    bool isTemporaryName (const juce::String& name, const juce::File& file);

    // Removes the temporary files that writes cut short (by SIGKILL, a crash, power loss) left beside
    // `target`: plain files of that name last modified before `startedAt` on which no writer holds a
    // lock, so that a write still going on keeps its own. Gives how many it removed.
    int removeLeftovers (const Target& target, juce::Time startedAt);
}
