#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Writes the Standalone app's session a short time after the user changes it, so that an end that
// saves nothing (SIGKILL, a crash, power loss) loses at most the last few seconds.
//
// A change is whatever changes the saved state: a light timer reads the state on the message thread
// and compares it with the one read before, so no kind of change is missed, whichever part of the
// program makes it. Each change seen restarts the wait, so a burst of changes is written once,
// kQuietMs after it ends; but changes that go on and on are written within about kLongestWaitMs of
// the first one not yet written, and so on while they last. A state the same as the one last written is not
// written again, and a write that fails is tried again after another wait.
//
// Reading the state costs milliseconds (more with a long hit list), so it is read neither while the
// user drags (the drag is written once it ends, however long it lasts) nor more often than its cost
// allows.
//
// Message thread only. The state read on construction counts as written: it is the one just restored.
class SessionAutosave : private juce::Timer
{
public:
    static constexpr juce::uint32 kQuietMs = 2000; // from the last change seen to the write
    // From the first change not yet written to the write, at most: a change is seen up to one poll
    // after it is made, so the write comes at the last poll that leaves a poll's time before then.
    static constexpr juce::uint32 kLongestWaitMs = 5000;
    static constexpr int kPollMs = 500;            // between two reads of the state, at least
    static constexpr int kCostFactor = 25;         // and at least this many times as long as a read takes

    // readState gives the saved state as it is now; writeSession writes the session (that state
    // included) and says whether that state is on disk now; userIsDragging (optional) says whether a
    // mouse button is held. None is called after destruction.
    SessionAutosave (std::function<juce::MemoryBlock()> readState, std::function<bool()> writeSession,
                     std::function<bool()> userIsDragging = {});
    ~SessionAutosave() override;

    // The timer's work, at `nowMs` on the clock of juce::Time::getMillisecondCounter().
    void poll (juce::uint32 nowMs);
    // When the timer calls poll next: kPollMs, or longer after a costly read.
    int nextPollMs() const noexcept { return nextPoll; }
    // The state last written is no longer known to be on disk (a write made elsewhere, of the same
    // file, failed): it is written again after another wait, as a change would be.
    void writeAgain (juce::uint32 nowMs);

    SessionAutosave (const SessionAutosave&) = delete;
    SessionAutosave& operator= (const SessionAutosave&) = delete;

private:
    void timerCallback() override;
    juce::MemoryBlock timedRead();

    std::function<juce::MemoryBlock()> readState;
    std::function<bool()> writeSession;
    std::function<bool()> userIsDragging;
    juce::MemoryBlock lastRead, lastWritten;
    juce::uint32 lastChangeMs = 0;
    juce::uint32 firstUnwrittenMs = 0; // the first change seen since the state last written
    int nextPoll = kPollMs;
};
