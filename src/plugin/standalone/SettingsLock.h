#pragma once

#include "plugin/standalone/SettingsFile.h"

// Makes one Standalone app the only writer of its settings file: a second start for the same file
// finds the lock held and runs no session of its own, so it can never write what it loaded over a
// newer file. The lock is flock() on a file beside the file that the settings path leads to through
// its symbolic links (TOLVO.settings.lock for TOLVO.settings, where SettingsFile writes), so that every
// path to one file (two homes sharing a dotfile) finds the same lock. That file is worked out when the
// lock file is opened, and it is the one its holder writes for as long as it lives: a link re-pointed
// meanwhile (as a dotfiles manager does) leads the next start elsewhere, never this app's writes away
// from its lock. The system releases the lock however its holder ends, a crash or SIGKILL included, so
// a dead app never blocks the next start. The lock file is made when missing, and never written (it is
// opened for writing only where flock needs that, as on NFS).
//
// Where no lock can be had (the folder cannot be made or written, and holds no lock file), the app
// runs without one and tries again before it writes: no write can succeed there until then either.
class SettingsLock
{
public:
    enum class Outcome
    {
        held,          // this app holds the lock
        heldElsewhere, // another process holds it
        unavailable    // no lock can be had here now; failure() says why
    };

    explicit SettingsLock (const juce::File& settingsFile);
    ~SettingsLock();

    // Takes the lock when no other process holds it. Once held, it stays held until destruction.
    Outcome tryToHold();
    bool isHeld() const noexcept { return held; }
    // Why the last try found no lock to have: the system's reason.
    const juce::String& failure() const noexcept { return reason; }

    // The same for every process that opened this lock file (its device and inode), and for no other
    // file; empty before a try has opened it.
    juce::String identity() const;

    const juce::File& getFile() const noexcept { return file; }
    // The settings file the lock guards: the only one its holder writes.
    const SettingsFile::Target& guardedFile() const noexcept { return target; }

    SettingsLock (const SettingsLock&) = delete;
    SettingsLock& operator= (const SettingsLock&) = delete;

private:
    bool open();

    const juce::File settingsPath;
    SettingsFile::Target target; // worked out again until the lock file is open, then kept
    juce::File file;
    int fd = -1;
    bool held = false;
    juce::String reason;
};
