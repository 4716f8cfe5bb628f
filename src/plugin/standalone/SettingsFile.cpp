#include "plugin/standalone/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SettingsFile
{
namespace
{
// The framework's names in the file (PropertiesFile's own constants are private to it).
constexpr const char* kFileTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";
// More symbolic links in a row than the system follows in one path: a loop.
constexpr int kMaxLinks = 40;

juce::Result systemFailure (int error) { return juce::Result::fail (std::strerror (error)); }

juce::File temporaryFileFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + "_temp"
                                + juce::String::toHexString ((juce::uint32) juce::Random::getSystemRandom().nextInt())
                                + file.getFileExtension());
}

const char* pathOf (const juce::File& file) { return file.getFullPathName().toRawUTF8(); }

// Whether `path` still names the plain file open as `fd`: a start may have removed the file, or a
// rename replaced it, since it was opened.
bool namesOpenFile (const juce::File& path, int fd)
{
    struct stat named {}, open {};
    return ::lstat (pathOf (path), &named) == 0 && ::fstat (fd, &open) == 0 && S_ISREG (open.st_mode)
           && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A new file of that name, which no one else writes, locked for as long as it is open; the name is
// drawn again when one exists, or when a start removed the file before it was locked. Where the file
// system has no locks, the file is written all the same.
int createTemporaryFile (const juce::File& file, juce::File& temporary)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = temporaryFileFor (file);
        const int fd = ::open (pathOf (temporary), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || ::flock (fd, LOCK_EX) != 0 || namesOpenFile (temporary, fd))
            return fd;
        ::close (fd);
    }
    errno = EEXIST;
    return -1;
}

// The replaced file's permissions for the one that replaces it (a new file has the usual ones).
juce::Result keepModeOf (const juce::File& file, int fd)
{
    struct stat existing {};
    if (::stat (pathOf (file), &existing) != 0 || ! S_ISREG (existing.st_mode))
        return juce::Result::ok();
    return ::fchmod (fd, existing.st_mode & 07777) == 0 ? juce::Result::ok() : systemFailure (errno);
}

// The rename is on disk only once the folder is: until then a power cut can bring the old file back.
juce::Result syncFolder (const juce::File& folder)
{
    const int fd = ::open (pathOf (folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemFailure (errno);
    auto result = juce::Result::ok();
    if (::fsync (fd) != 0 && errno != EINVAL) // EINVAL: a file system that cannot sync a folder
        result = systemFailure (errno);
    ::close (fd);
    return result;
}

// Removes a temporary file unless a writer holds its lock: the lock is taken first, so a write that
// is still going on keeps its file, and one that begins now finds its file gone and starts again.
bool removeUnlessWritten (const juce::File& leftover)
{
    const int fd = ::open (pathOf (leftover), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool removed = ::flock (fd, LOCK_EX | LOCK_NB) == 0 && namesOpenFile (leftover, fd)
                         && ::unlink (pathOf (leftover)) == 0;
    ::close (fd);
    return removed;
}

// Every byte, or the reason why not: a write that stops short (a disk filling up) is followed by one
// that says why.
juce::Result writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return systemFailure (errno);
        if (written == 0)
            return systemFailure (ENOSPC);
        data += written;
        size -= (size_t) written;
    }
    return juce::Result::ok();
}

juce::Result replaceWith (const juce::File& file, const juce::String& text)
{
    const auto target = writtenFile (file);
    if (target.isSymbolicLink())
        return systemFailure (ELOOP);

    // A missing folder is made; one that cannot be is the reason. A plain file in its place is left
    // for the file's creation to name ("Not a directory").
    const auto folder = target.getParentDirectory();
    if (! folder.exists())
        if (const auto made = folder.createDirectory(); made.failed())
            return made;

    juce::File temporary;
    const int fd = createTemporaryFile (target, temporary);
    if (fd < 0)
        return systemFailure (errno);

    auto result = keepModeOf (target, fd);
    if (result.wasOk())
        result = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (result.wasOk() && ::fsync (fd) != 0)
        result = systemFailure (errno);
    if (result.wasOk() && ::rename (pathOf (temporary), pathOf (target)) != 0)
        result = systemFailure (errno);
    if (result.failed())
        ::unlink (pathOf (temporary)); // still locked: no start has removed it
    if (::close (fd) != 0 && result.wasOk())
        result = systemFailure (errno);
    return result.wasOk() ? syncFolder (folder) : result;
}
} // namespace

juce::String textOf (juce::PropertiesFile& settings)
{
    // As PropertiesFile::saveAsXml builds it: a value that parses as XML is kept as an element.
    juce::XmlElement doc (kFileTag);
    const juce::ScopedLock lock (settings.getLock());
    const auto& properties = settings.getAllProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        auto* e = doc.createNewChildElement (kValueTag);
        e->setAttribute (kNameAttribute, properties.getAllKeys()[i]);
        if (auto child = juce::parseXML (properties.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute (kValueAttribute, properties.getAllValues()[i]);
    }
    return doc.toString(); // the default format, as XmlElement::writeTo (file, {}) writes it
}

juce::File writtenFile (const juce::File& file)
{
    auto target = file;
    for (int link = 0; link < kMaxLinks && target.isSymbolicLink(); ++link)
        target = target.getLinkedTarget();
    return target;
}

juce::Result saveIfNeeded (juce::PropertiesFile& settings)
{
    const juce::ScopedLock lock (settings.getLock());
    if (! settings.needsToBeSaved())
        return juce::Result::ok();

    const auto result = replaceWith (settings.getFile(), textOf (settings));
    if (result.wasOk())
        settings.setNeedsToBeSaved (false);
    return result;
}

bool isTemporaryName (const juce::String& name, const juce::File& file)
{
    const auto prefix = file.getFileNameWithoutExtension() + "_temp";
    const auto extension = file.getFileExtension();
    if (! name.startsWith (prefix) || ! name.endsWith (extension))
        return false;

    const auto digits = name.substring (prefix.length(), name.length() - extension.length());
    return digits.isNotEmpty() && digits.containsOnly ("0123456789abcdef");
}

int removeLeftovers (const juce::File& file, juce::Time startedAt)
{
    const auto target = writtenFile (file);
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto& leftover = entry.getFile();
        if (isTemporaryName (leftover.getFileName(), target) && entry.getModificationTime() < startedAt
            && removeUnlessWritten (leftover))
            ++removed;
    }
    return removed;
}
} // namespace SettingsFile
