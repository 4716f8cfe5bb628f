#pragma once

// Making file writes fail on purpose, also when the tests run as root (where a read-only folder
// stops nothing): a file-size limit on the process makes writes beyond it fail the way a full disk
// does, with a short write or an error.

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/resource.h>

namespace FileFaults
{
// While it lives, no file of this process can grow beyond maxBytes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN); // a write beyond the limit fails instead
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = maxBytes;
        active = setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const { return active; }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};

// The file names in a folder, sorted: shows a temporary file left behind.
inline juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace FileFaults
