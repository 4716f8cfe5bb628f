#pragma once

// Runs JUCE's own message loop on a test's thread, which is the message thread: the processor's
// timer, posted notifications and host callbacks are delivered while a test waits.

#include "support/WaitBounds.h"

#include <chrono>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's message pump step
}

namespace MessagePump
{
template <typename Condition>
bool dispatchUntil (Condition done, std::chrono::steady_clock::time_point until)
{
    while (! done() && std::chrono::steady_clock::now() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return done();
}

// Dispatches messages until `done` holds, or until a deadlock guard of `quietMs` milliseconds on a
// quiet optimised build (grown for this build and machine) has passed; returns `done()`.
template <typename Condition>
bool runUntil (Condition done, int quietMs)
{
    return dispatchUntil (done, WaitBounds::deadline (quietMs / 1000.0));
}

// Dispatches messages for exactly `ms` milliseconds.
inline void runFor (int ms)
{
    dispatchUntil ([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds (ms));
}
} // namespace MessagePump
