#pragma once

// Loop files written by the tests for the processor's main road: a drum loop made from formulas,
// written as a real 24-bit WAV file, and a way to wait for the analysis worker.

#include "plugin/PluginProcessor.h"
#include "editor/KitBrowser.h"

#include "../core/AnalysisTestSignals.h"
#include "../core/TestAudioFiles.h"
#include "support/WaitBounds.h"

#include <chrono>
#include <thread>

namespace LoopFixtures
{
// Two bars at 120 BPM (kicks, snares on 2 and 4, eighth-note hats) repeated to `seconds`, stereo.
inline juce::File writeLoop (const TestAudio::ScratchDir& dir, const juce::String& name, double seconds = 4.0)
{
    const auto loop = TestSignals::kickHatLoop (seconds, true);
    const auto file = dir.file (name);
    juce::WavAudioFormat wav;
    EXPECT_TRUE (TestAudio::writeWithFormat (wav, file, TestSignals::toBuffer (loop.audio, 2), TestSignals::kRate, 24));
    return file;
}

// The factory kit Experimental > Sub Bass Kit, applied as the kit browser applies it, on the factory
// groove `grooveName` re-timed to 120 BPM. Its bounce passes full scale with "Techno Fill" (peak
// about 1.43 at 48 kHz) and stays below it with "Trap Fill" (about 0.80).
inline void applySubBassKitAndGrooveAt120 (TolvoAudioProcessor& p, const juce::String& grooveName)
{
    for (const auto& kit : p.factoryKits)
        if (kit.name == "Sub Bass Kit")
            KitBrowser::applyFactoryKit (p, kit);

    for (auto groove : p.factoryGrooves)
    {
        if (groove.name != grooveName)
            continue;
        for (auto& hit : groove.hits)
            hit.time *= groove.bpm / 120.0;
        groove.bpm = 120.0;
        p.applyGrooveData (groove);
    }
}

// Waits (the timer does not run in tests) until the worker has finished, or until a deadlock guard of
// `quietSeconds` on a quiet optimised build (grown for this build and machine) has passed.
inline bool waitForWorker (const TolvoAudioProcessor& p, double quietSeconds = 300.0)
{
    const auto until = WaitBounds::deadline (quietSeconds);
    while (p.analysing.load())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// The loop state's listener: counts the notifications.
struct CountingListener : TolvoAudioProcessor::Listener
{
    void tolvOStateChanged() override { ++calls; }
    int calls = 0;
};
} // namespace LoopFixtures
