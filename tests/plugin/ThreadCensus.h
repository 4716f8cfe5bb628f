#pragma once

// The threads of this process as Linux lists them in /proc/self/task: id, name and nice value.

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <vector>

namespace ThreadCensus
{
struct Thread
{
    int id = 0;
    juce::String name;
    int nice = 0;
};

inline std::vector<Thread> take()
{
    std::vector<Thread> threads;
    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        Thread t;
        t.id = entry.getFileName().getIntValue();
        t.name = entry.getChildFile ("comm").loadFileAsString().trim();

        // stat: "id (name) state ppid ...": the nice value is the 17th field after the name.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (t.id <= 0 || fields.size() < 17)
            continue; // the thread ended while it was being read
        t.nice = fields[16].getIntValue();
        threads.push_back (t);
    }
    return threads;
}

inline int niceOfMainThread()
{
    for (const auto& t : take())
        if (t.id == (int) getpid())
            return t.nice;
    return 0;
}
} // namespace ThreadCensus
