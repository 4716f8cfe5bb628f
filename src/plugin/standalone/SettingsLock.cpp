#include "plugin/standalone/SettingsLock.h"

#include "plugin/standalone/ExclusiveFileLock.h"
#include "plugin/standalone/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Beside the file that the settings path leads to, where every path to it finds the same lock; beside
// the path itself where it leads to no file (no write succeeds there).
juce::File lockFileFor (const SettingsFile::Target& target, const juce::File& settingsFile)
{
    const auto& beside = target.error == 0 ? target.file : settingsFile;
    return beside.getSiblingFile (beside.getFileName() + ".lock");
}
} // namespace

SettingsLock::SettingsLock (const juce::File& settingsFile)
    : settingsPath (settingsFile), target (SettingsFile::writtenFile (settingsFile)), file (lockFileFor (target, settingsFile))
{
}

SettingsLock::~SettingsLock()
{
    if (fd >= 0)
        ::close (fd);
}

bool SettingsLock::open()
{
    // Where no lock could be opened yet, the path may lead elsewhere now (a folder made since).
    target = SettingsFile::writtenFile (settingsPath);
    file = lockFileFor (target, settingsPath);

    const auto folder = file.getParentDirectory();
    if (! folder.exists())
        folder.createDirectory(); // the first start of all, where no settings were ever saved

    // Read-only: flock needs no more (but on NFS), an existing file opens so in a folder that is
    // read-only now, and no file open for writing keeps its file system from being made read-only.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        reason = std::strerror (errno);
    return fd >= 0;
}

SettingsLock::Outcome SettingsLock::tryToHold()
{
    if (held)
        return Outcome::held;
    if (fd < 0 && ! open())
        return Outcome::unavailable;

    const int error = ExclusiveFileLock::tryToTake (fd, file.getFullPathName().toRawUTF8(), O_RDWR);
    if (error == 0)
    {
        held = true;
        return Outcome::held;
    }
    if (error == EWOULDBLOCK)
        return Outcome::heldElsewhere;

    reason = std::strerror (error);
    return Outcome::unavailable;
}

juce::String SettingsLock::identity() const
{
    struct stat info {};
    if (fd < 0 || ::fstat (fd, &info) != 0)
        return {};
    return juce::String::toHexString ((juce::int64) info.st_dev) + "-" + juce::String::toHexString ((juce::int64) info.st_ino);
}
