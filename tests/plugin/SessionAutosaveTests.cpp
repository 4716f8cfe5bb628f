// The Standalone app writes its session a fixed time after the last change it sees in the saved
// state, or a fixed time after the first change not yet written when changes go on: once per burst of
// changes, never for a state already written, never during a drag, and for every kind of edit.

#include "plugin/standalone/SessionAutosave.h"

#include "LoopFixtures.h"
#include "analysis/KnnClassifier.h"
#include "sound/SynthPatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr juce::uint32 kPoll = (juce::uint32) SessionAutosave::kPollMs;
constexpr juce::uint32 kQuiet = SessionAutosave::kQuietMs;
// Polled every kPoll, the first change not yet written is seen up to a poll after it is made and
// written this long after it is seen.
constexpr juce::uint32 kLongest = SessionAutosave::kLongestWaitMs - kPoll;

juce::MemoryBlock stateOf (int value) { return juce::MemoryBlock (&value, sizeof (value)); }

// The state as a step function of time: each step holds its value from its time on.
struct Step
{
    juce::uint32 fromMs;
    int value;
};

struct Write
{
    juce::uint32 atMs;
    int value;
    bool operator== (const Write& other) const { return atMs == other.atMs && value == other.value; }
};

std::ostream& operator<< (std::ostream& out, const Write& w) { return out << w.value << " at " << w.atMs << " ms"; }

// Polls as the timer does, every kPollMs from `startMs` for `durationMs`, with the state the steps
// give (times relative to startMs); returns the writes, with their times relative to startMs.
std::vector<Write> run (const std::vector<Step>& steps, juce::uint32 durationMs, juce::uint32 startMs = 0)
{
    juce::uint32 elapsed = 0;
    const auto value = [&]
    {
        int v = 0;
        for (const auto& step : steps)
            if (step.fromMs <= elapsed)
                v = step.value;
        return v;
    };

    std::vector<Write> writes;
    SessionAutosave autosave ([&] { return stateOf (value()); },
                              [&]
                              {
                                  writes.push_back ({ elapsed, value() });
                                  return true;
                              });

    for (elapsed = kPoll; elapsed <= durationMs; elapsed += kPoll)
        autosave.poll (startMs + elapsed);
    return writes;
}
} // namespace

TEST (SessionAutosave, WritesAFixedTimeAfterTheLastChangeOrAfterTheFirstWhenChangesGoOn)
{
    // A new state every poll from 1 s to `end`, as a groove applied again and again makes it.
    const auto changesUntil = [] (juce::uint32 end)
    {
        std::vector<Step> steps { { 0, 0 } };
        for (juce::uint32 t = 1000; t <= end; t += kPoll)
            steps.push_back ({ t, (int) t });
        return steps;
    };
    // Each write takes the state of its poll; the next change is seen a poll later.
    constexpr juce::uint32 first = 1000 + kLongest, second = first + kPoll + kLongest, third = second + kPoll + kLongest;
    static_assert (third < 16000 && third + kPoll + kLongest > 16000 + kQuiet);

    const struct
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<Write> writes;
    } cases[] {
        { "nothing changes: the session read at the start is not written again", { { 0, 7 } }, {} },
        { "one edit", { { 0, 0 }, { 1000, 1 } }, { { 1000 + kQuiet, 1 } } },
        { "a short burst is written once, after it ends", changesUntil (2000), { { 2000 + kQuiet, 2000 } } },
        { "16 s of changes are written while they go on, and once more after they end", changesUntil (16000),
          { { first, (int) first }, { second, (int) second }, { third, (int) third }, { 16000 + kQuiet, 16000 } } },
        { "two edits further apart than the wait", { { 0, 0 }, { 1000, 1 }, { 6000, 2 } },
          { { 1000 + kQuiet, 1 }, { 6000 + kQuiet, 2 } } },
        { "an edit undone before the wait ends", { { 0, 0 }, { 1000, 1 }, { 2000, 0 } }, {} },
        { "an edit undone after it was written", { { 0, 0 }, { 1000, 1 }, { 4000, 0 } },
          { { 1000 + kQuiet, 1 }, { 4000 + kQuiet, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (run (c.steps, 20000), c.writes);
    }

    // The millisecond counter wraps after 49 days; an edit just before that is written on time.
    EXPECT_EQ (run ({ { 0, 0 }, { 1000, 1 } }, 6000, 0xffffffffu - 2000), (std::vector<Write> { { 1000 + kQuiet, 1 } }));
}

// A write that fails (a full disk) and a state that cannot be read (no memory left) end nothing:
// the write is tried again after another wait, not at every poll, also while changes go on.
TEST (SessionAutosave, FailuresAreTriedAgainAfterAnotherWait)
{
    using Attempts = std::vector<std::pair<juce::uint32, bool>>; // time, succeeded
    juce::uint32 now = 0;
    int state = 0;
    bool readFails = false;
    Attempts attempts;
    int failuresLeft = 2;

    SessionAutosave autosave ([&]
                              {
                                  if (readFails)
                                      throw std::bad_alloc();
                                  return stateOf (state);
                              },
                              [&]
                              {
                                  const bool written = failuresLeft-- <= 0;
                                  attempts.push_back ({ now, written });
                                  return written;
                              });

    const auto pollUntil = [&] (juce::uint32 end)
    {
        for (now += kPoll; now <= end; now += kPoll)
            autosave.poll (now);
        now -= kPoll;
    };

    state = 1;
    pollUntil (1000);
    readFails = true;
    pollUntil (4000);
    EXPECT_TRUE (attempts.empty());

    readFails = false;
    pollUntil (20000);
    // The last poll that could not read the state (at 4 s) starts the wait again.
    EXPECT_EQ (attempts, (Attempts { { 4000 + kQuiet, false }, { 4000 + 2 * kQuiet, false }, { 4000 + 3 * kQuiet, true } }));

    // A write of the same file that failed elsewhere (the save before a quit): the state last written
    // is written again after another wait.
    attempts.clear();
    autosave.writeAgain (now);
    const auto again = now;
    pollUntil (now + 2 * kQuiet);
    EXPECT_EQ (attempts, (Attempts { { again + kQuiet, true } }));

    // Changes that go on while a write fails.
    attempts.clear();
    failuresLeft = 1;
    const auto from = now + kPoll;
    for (now = from; now <= from + 12000; now += kPoll)
    {
        state = (int) now;
        autosave.poll (now);
    }
    EXPECT_EQ (attempts, (Attempts { { from + kLongest, false }, { from + 2 * kLongest, true } }));
}

// Reading the state costs time on the message thread: none while the user drags (a drag changes the
// state at every step and is written once it ends, however long it lasts), and less often when a
// read takes long.
TEST (SessionAutosave, StaysOutOfTheUsersWay)
{
    juce::uint32 now = 0;
    int state = 0, reads = 0;
    bool dragging = false;
    std::vector<juce::uint32> writes;
    SessionAutosave autosave ([&]
                              {
                                  ++reads;
                                  return stateOf (state);
                              },
                              [&]
                              {
                                  writes.push_back (now);
                                  return true;
                              },
                              [&] { return dragging; });
    EXPECT_EQ (autosave.nextPollMs(), SessionAutosave::kPollMs);

    // An edit, then a drag that lasts longer than the longest wait.
    state = 1;
    autosave.poll (now = kPoll);
    reads = 0;
    dragging = true;
    constexpr juce::uint32 dragEnd = kPoll + kLongest + 3000;
    for (now += kPoll; now <= dragEnd; now += kPoll)
    {
        state = (int) now;
        autosave.poll (now);
    }
    EXPECT_EQ (reads, 0);
    EXPECT_TRUE (writes.empty());

    // The first poll after the drag writes it: the edit before it has waited long enough.
    dragging = false;
    for (; now <= dragEnd + 8000; now += kPoll)
        autosave.poll (now);
    EXPECT_EQ (writes, (std::vector<juce::uint32> { dragEnd + kPoll }));

    SessionAutosave slow ([]
                          {
                              std::this_thread::sleep_for (std::chrono::milliseconds (40));
                              return stateOf (0);
                          },
                          [] { return true; });
    EXPECT_GE (slow.nextPollMs(), 40 * SessionAutosave::kCostFactor);
}

// Every kind of edit the user makes reaches the saved state, so each one is written.
TEST (SessionAutosave, EveryKindOfEditIsWritten)
{
    TestAudio::ScratchDir dir;
    const auto loop = LoopFixtures::writeLoop (dir, "loop.wav", 2.0);

    const struct
    {
        const char* name;
        std::function<void (TolvoAudioProcessor&)> edit;
        std::function<void (TolvoAudioProcessor&)> before = nullptr; // the state the autosave starts from
    } edits[] {
        { "a hit added", [] (TolvoAudioProcessor& p) { p.addHitAt (0.5, snare); } },
        { "a hit's velocity", [] (TolvoAudioProcessor& p) { p.setHitVelocity (p.analysisResult.hits.front().id, 0.25f); },
          [] (TolvoAudioProcessor& p) { p.addHitAt (0.5, snare); } },
        { "a groove", [] (TolvoAudioProcessor& p) { p.applyGrooveData (p.factoryGrooves.front()); } },
        { "a kit", [] (TolvoAudioProcessor& p) { KitBrowser::applyFactoryKit (p, p.factoryKits.back()); } },
        { "a synth knob", [] (TolvoAudioProcessor& p) { p.engine.sources[snare].patch.set (Synth::Param::tonPitch, 333.0f); } },
        { "a lane's gain", [] (TolvoAudioProcessor& p) { p.apvts.getParameter ("snare.gain")->setValueNotifyingHost (0.2f); } },
        { "the note map", [] (TolvoAudioProcessor& p) { p.noteMap[kick] = 40; } },
        { "the quantise grid", [] (TolvoAudioProcessor& p) { p.exportOptions.division = 8; } },
        { "the quantise strength", [] (TolvoAudioProcessor& p) { p.exportOptions.strength = 0.5f; } },
        { "automatic quantising", [] (TolvoAudioProcessor& p) { p.autoQuantize = true; } },
        { "a lane hidden", [] (TolvoAudioProcessor& p) { p.laneVisible[tomM] = false; } },
        { "the window's zoom", [] (TolvoAudioProcessor& p) { p.apvts.state.setProperty ("uiScale", 120, nullptr); } },
        { "a loop loaded and analysed", [&loop] (TolvoAudioProcessor& p)
          {
              p.loadLoopAndAnalyse (loop);
              ASSERT_TRUE (LoopFixtures::waitForWorker (p));
              p.takeOverAnalysisResult();
          } },
    };

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.name);
        TolvoAudioProcessor p;
        p.classifier = std::make_shared<const KnnClassifier>(); // no corpus build: the loop's hits are not looked at
        if (e.before)
            e.before (p);
        const auto read = [&p]
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            return state;
        };
        std::vector<juce::MemoryBlock> written;
        SessionAutosave autosave (read, [&]
        {
            written.push_back (read());
            return true;
        });

        e.edit (p);
        autosave.poll (kPoll);
        autosave.poll (kPoll + kQuiet);
        autosave.poll (kPoll + 2 * kQuiet);
        ASSERT_EQ (written.size(), 1u);
        EXPECT_EQ (written.front(), read());
    }
}
