#include "plugin/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

juce::Result systemFailure (int error) { return juce::Result::fail (std::strerror (error)); }

juce::File temporaryFileFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + "_temp"
                                + juce::String::toHexString ((juce::uint32) juce::Random::getSystemRandom().nextInt())
                                + file.getFileExtension());
}

// A new file of that name, which no one else writes; the name is drawn again when one exists.
int createTemporaryFile (const juce::File& file, juce::File& temporary)
{
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = temporaryFileFor (file);
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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

juce::Result writeThenClose (int fd, const juce::String& text)
{
    auto result = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (result.wasOk() && ::fsync (fd) != 0)
        result = systemFailure (errno);
    if (::close (fd) != 0 && result.wasOk())
        result = systemFailure (errno);
    return result;
}

juce::Result replaceWith (const juce::File& file, const juce::String& text)
{
    // A missing folder is made; one that cannot be is the reason. A plain file in its place is left
    // for the file's creation to name ("Not a directory").
    const auto folder = file.getParentDirectory();
    if (! folder.exists())
        if (const auto made = folder.createDirectory(); made.failed())
            return made;

    juce::File temporary;
    const int fd = createTemporaryFile (file, temporary);
    if (fd < 0)
        return systemFailure (errno);

    auto result = writeThenClose (fd, text);
    if (result.wasOk() && ::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        result = systemFailure (errno);
    if (result.failed())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    return result;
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
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto& leftover = entry.getFile();
        if (isTemporaryName (leftover.getFileName(), file) && ! leftover.isSymbolicLink()
            && entry.getModificationTime() < startedAt && leftover.deleteFile())
            ++removed;
    }
    return removed;
}
} // namespace SettingsFile
