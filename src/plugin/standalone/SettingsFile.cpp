#include "plugin/standalone/SettingsFile.h"

#include "plugin/standalone/ExclusiveFileLock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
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
// More symbolic links than the system follows in one path: a loop.
constexpr int kMaxLinks = 40;

juce::Result systemFailure (int error) { return juce::Result::fail (std::strerror (error)); }

juce::File temporaryFileFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + "_temp"
                                + juce::String::toHexString ((juce::uint32) juce::Random::getSystemRandom().nextInt())
                                + file.getFileExtension());
}

const char* pathOf (const juce::File& file) { return file.getFullPathName().toRawUTF8(); }
const char* pathOf (const juce::String& path) { return path.toRawUTF8(); }

// Whether `path` still names the plain file open as `fd`: a start may have removed the file, or a
// rename replaced it, since it was opened.
bool namesOpenFile (const juce::File& path, int fd)
{
    struct stat named {}, open {};
    return ::lstat (pathOf (path), &named) == 0 && ::fstat (fd, &open) == 0 && S_ISREG (open.st_mode)
           && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Where `path` (absolute) leads, as the system resolves it, part by part: each symbolic link is
// replaced by its text, whose ".." is then the parent of the folder the link really is in, not of the
// path's text. Every part but the last must be a folder, and a slash at the end asks for one too: a
// file written by rename is never one. The parts that do not exist (yet) at the end are taken as
// written; a "." or ".." after one of them is not found, as the system finds it.
Target resolved (const juce::String& path)
{
    enum class Kind { folder, missing, other };
    juce::String within; // from the root, with no link, "." or ".." left in it
    auto kind = Kind::folder;
    std::deque<juce::String> rest;
    for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
        rest.push_back (part);

    for (int links = 0; ! rest.empty();)
    {
        const auto part = rest.front();
        rest.pop_front();
        if (kind == Kind::other)
            return { {}, ENOTDIR };
        if (part.isEmpty() && rest.empty())
            return { {}, ENOTDIR }; // a slash at the end
        if (part.isEmpty())
            continue;
        if (kind == Kind::missing && (part == "." || part == ".."))
            return { {}, ENOENT };
        if (part == ".")
            continue;
        if (part == "..")
        {
            within = within.upToLastOccurrenceOf ("/", false, false);
            continue;
        }

        const auto next = within + "/" + part;
        if (kind == Kind::missing)
        {
            within = next;
            continue;
        }

        struct stat info {};
        if (::lstat (pathOf (next), &info) != 0)
        {
            if (errno != ENOENT)
                return { {}, errno };
            within = next;
            kind = Kind::missing;
            continue;
        }
        if (! S_ISLNK (info.st_mode))
        {
            within = next;
            kind = S_ISDIR (info.st_mode) ? Kind::folder : Kind::other;
            continue;
        }

        if (++links > kMaxLinks)
            return { {}, ELOOP };
        char text[PATH_MAX];
        const auto length = ::readlink (pathOf (next), text, sizeof (text));
        if (length <= 0)
            return { {}, length < 0 ? errno : ENOENT };
        const auto linked = juce::StringArray::fromTokens (juce::String::fromUTF8 (text, (int) length), "/", {});
        rest.insert (rest.begin(), linked.begin(), linked.end());
        if (text[0] == '/')
            within.clear(); // what `within` is left naming, the link's folder or the root, is a folder
    }
    return { juce::File (within.isEmpty() ? "/" : within), 0 };
}

// A new file of that name, which no one else writes, locked for as long as it is open; the name is
// drawn again when one exists, or when a start removed the file before it was locked. Where the file
// system has no locks, the file is written all the same.
int createTemporaryFile (const juce::File& file, mode_t mode, juce::File& temporary)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = temporaryFileFor (file);
        const int fd = ::open (pathOf (temporary), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || ::flock (fd, LOCK_EX) != 0 || namesOpenFile (temporary, fd))
            return fd;
        ::close (fd);
    }
    errno = EEXIST;
    return -1;
}

// The permissions of the file that a write replaces, for the file that replaces it; none for a new
// file, which gets the usual ones.
std::optional<mode_t> keptModeOf (const juce::File& file)
{
    struct stat existing {};
    if (::stat (pathOf (file), &existing) != 0 || ! S_ISREG (existing.st_mode))
        return std::nullopt;
    return existing.st_mode & 07777;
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
// Opened for reading, which a file of mode 444 allows, and for writing where only that can lock it.
bool removeUnlessWritten (const juce::File& leftover)
{
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open (pathOf (leftover), O_RDONLY | flags);
    if (fd < 0)
        return false;
    const bool removed = ExclusiveFileLock::tryToTake (fd, pathOf (leftover), O_WRONLY | flags) == 0
                         && namesOpenFile (leftover, fd) && ::unlink (pathOf (leftover)) == 0;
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

juce::Result replaceWith (const Target& written, const juce::String& text)
{
    if (written.error != 0)
        return systemFailure (written.error);
    const auto& target = written.file;

    // A missing folder is made; one that cannot be is the reason. A plain file in its place is left
    // for the file's creation to name ("Not a directory").
    const auto folder = target.getParentDirectory();
    if (! folder.exists())
        if (const auto made = folder.createDirectory(); made.failed())
            return made;

    // A file whose mode is kept (a private one, say) is replaced by one made with no rights for others
    // until it has that mode: one who opened it in between could read on.
    const auto keptMode = keptModeOf (target);
    juce::File temporary;
    const int fd = createTemporaryFile (target, keptMode ? 0600 : 0644, temporary);
    if (fd < 0)
        return systemFailure (errno);

    auto result = juce::Result::ok();
    if (keptMode && ::fchmod (fd, *keptMode) != 0)
        result = systemFailure (errno);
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

Target writtenFile (const juce::File& settingsPath) { return resolved (settingsPath.getFullPathName()); }

juce::Result saveIfNeeded (juce::PropertiesFile& settings, const Target& target)
{
    const juce::ScopedLock lock (settings.getLock());
    if (! settings.needsToBeSaved())
        return juce::Result::ok();

    const auto result = replaceWith (target, textOf (settings));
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

int removeLeftovers (const Target& target, juce::Time startedAt)
{
    if (target.error != 0)
        return 0;
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (target.file.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto& leftover = entry.getFile();
        if (isTemporaryName (leftover.getFileName(), target.file) && entry.getModificationTime() < startedAt
            && removeUnlessWritten (leftover))
            ++removed;
    }
    return removed;
}
} // namespace SettingsFile
