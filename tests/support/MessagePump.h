#pragma once

// Runs JUCE's own message loop on a test's thread, which is the message thread: the processor's
// timer, posted notifications and host callbacks are delivered while a test waits.

#include <chrono>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's message pump step
}

namespace MessagePump
{
// Dispatches messages until `done` holds or `maxMs` milliseconds have passed; returns `done()`.
template <typename Condition>
bool runUntil (Condition done, int maxMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxMs);
    while (! done() && std::chrono::steady_clock::now() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return done();
}

inline void runFor (int ms)
{
    runUntil ([] { return false; }, ms);
}
} // namespace MessagePump
