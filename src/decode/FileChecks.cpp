/*
 * Classifies a path by its file type, using stat() where the platform has it (links followed) and
 * the framework's own checks elsewhere.
 */
#include "decode/FileChecks.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace FileChecks
{
bool isRegularReadableFile (const juce::File& file)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info {};
    // A failed stat, such as a missing path, counts as unreadable, the same as a target that is
    // not a regular file.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
#else
    if (! file.existsAsFile())
        return false;
#endif
    return file.hasReadAccess();
}

bool isSpecialFile (const juce::File& file)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
#else
    return file.exists() && ! file.existsAsFile() && ! file.isDirectory();
#endif
}
} // namespace FileChecks
