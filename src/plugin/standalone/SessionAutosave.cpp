#include "plugin/standalone/SessionAutosave.h"

#include <cmath>

SessionAutosave::SessionAutosave (std::function<juce::MemoryBlock()> read, std::function<bool()> write,
                                  std::function<bool()> dragging)
    : readState (std::move (read)), writeSession (std::move (write)), userIsDragging (std::move (dragging))
{
    try
    {
        lastRead = timedRead();
        lastWritten = lastRead;
    }
    catch (...) // out of memory: the first poll that can read the state sees a change and writes it
    {
    }

    startTimer (nextPoll);
}

SessionAutosave::~SessionAutosave() { stopTimer(); }

void SessionAutosave::timerCallback()
{
    poll (juce::Time::getMillisecondCounter());
    startTimer (nextPollMs());
}

juce::MemoryBlock SessionAutosave::timedRead()
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    auto state = readState();
    const double took = juce::Time::getMillisecondCounterHiRes() - start;
    nextPoll = juce::jmax (kPollMs, (int) std::ceil (took * kCostFactor));
    return state;
}

void SessionAutosave::poll (juce::uint32 nowMs)
{
    if (userIsDragging && userIsDragging())
        return;

    // Reading and writing the state allocate: when memory runs out, this poll gives up and a later
    // one tries again; the app must not end over a save.
    try
    {
        auto state = timedRead();
        if (state != lastRead)
        {
            if (lastRead == lastWritten)
                firstUnwrittenMs = nowMs;
            lastRead = std::move (state);
            lastChangeMs = nowMs;
        }

        // Unsigned differences: right across the counter's wrap as well.
        const bool quiet = nowMs - lastChangeMs >= kQuietMs;
        const bool nextPollTooLate = nowMs - firstUnwrittenMs + (juce::uint32) nextPoll >= kLongestWaitMs;
        if (lastRead == lastWritten || ! (quiet || nextPollTooLate))
            return;

        if (writeSession())
        {
            lastWritten = lastRead;
            return;
        }
    }
    catch (...)
    {
    }

    lastChangeMs = firstUnwrittenMs = nowMs; // a failure is tried again after another wait
}

void SessionAutosave::writeAgain (juce::uint32 nowMs)
{
    lastWritten.reset();
    lastChangeMs = firstUnwrittenMs = nowMs;
}
