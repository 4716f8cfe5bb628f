// Saving and restoring the plug-in state on the message thread, where the host waits for it: a full
// engine (twenty lanes, each with three extra layers) and a hit list of 0, 1 000 or 10 000 hits. And
// the Standalone app's look for changes to autosave, which reads the state on the message thread:
// its share of that thread (the read's time over the time to the next read) stays near 4 % at most.

#include "plugin/PluginProcessor.h"
#include "plugin/standalone/SessionAutosave.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
void fillLoop (TolvoAudioProcessor& p, int hits)
{
    p.analysisResult.hits.clear();
    for (int i = 0; i < hits; ++i)
    {
        Analysis::Hit h;
        h.id = i + 1;
        h.time = i * 0.013;
        h.velocity = 0.5f + 0.4f * (float) (i % 7) / 7.0f;
        h.inst = (Inst) (i % kNumInst);
        h.suggestion = h.inst;
        h.confidence = 0.7f;
        p.analysisResult.hits.push_back (h);
    }
}

struct Juce
{
    juce::ScopedJuceInitialiser_GUI init;
};

void BM_SaveState (benchmark::State& state)
{
    static Juce juce;
    TolvoAudioProcessor p;
    fillLoop (p, (int) state.range (0));
    juce::MemoryBlock block;

    for (auto _ : state)
    {
        p.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    state.counters["bytes"] = (double) block.getSize();
}

void BM_RestoreState (benchmark::State& state)
{
    static Juce juce;
    TolvoAudioProcessor source;
    fillLoop (source, (int) state.range (0));
    juce::MemoryBlock block;
    source.getStateInformation (block);

    TolvoAudioProcessor p;
    for (auto _ : state)
        p.setStateInformation (block.getData(), (int) block.getSize());

    state.counters["hits"] = (double) p.analysisResult.hits.size();
}
// One look at an unchanged state, as the autosave timer makes it between edits.
void BM_AutosavePoll (benchmark::State& state)
{
    static Juce juce;
    TolvoAudioProcessor p;
    fillLoop (p, (int) state.range (0));
    SessionAutosave autosave ([&p]
                              {
                                  juce::MemoryBlock block;
                                  p.getStateInformation (block);
                                  return block;
                              },
                              [] { return true; });

    juce::uint32 now = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        autosave.poll (now += (juce::uint32) autosave.nextPollMs());
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    const double interval = autosave.nextPollMs();
    state.counters["interval_ms"] = interval;
    state.counters["share_pct"] = 100.0 * seconds * 1000.0 / (double) state.iterations() / interval;
}
} // namespace

BENCHMARK (BM_SaveState)->Arg (0)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RestoreState)->Arg (0)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AutosavePoll)->Arg (0)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
