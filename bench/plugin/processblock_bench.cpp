// Cost of one audio callback at 48 kHz while the preview resynthesises a dense loop through all
// lanes (every playable lane on every sixteenth at 174 BPM, all voices busy), synced to a steady
// host. Each block is timed on its own: mean, 99th percentile and worst, against the block's
// real-time budget.

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kBpm = 174.0;

class SteadyHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

GroovePreset denseGroove()
{
    GroovePreset g;
    g.name = "Dense";
    g.category = "Bench";
    g.bpm = kBpm;
    g.loopBeats = 4.0;
    for (int step = 0; step < 16; ++step)
        for (int lane = 0; lane < (int) other; ++lane)
            g.hits.push_back ({ step * 0.25 * 60.0 / kBpm, (Inst) lane, 0.4f + 0.03f * (float) lane });
    return g;
}

// Runs the dense preview through the callback and reports per-block timings. With `muted`, every
// lane is muted through its host parameter, so the figures are the callback's own work (parameters,
// transport, hit search, trigger list) without the voices.
void runDensePreview (benchmark::State& state, bool muted)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const int blockSize = (int) state.range (0);

    auto processor = std::make_unique<TolvoAudioProcessor>();
    processor->setRateAndBufferSizeDetails (kRate, blockSize);
    processor->prepareToPlay (kRate, blockSize);
    SteadyHost host;
    host.info.setIsPlaying (true);
    host.info.setBpm (kBpm);
    processor->setPlayHead (&host);
    processor->apvts.getParameter ("syncToHost")->setValueNotifyingHost (1.0f);
    processor->applyGrooveData (denseGroove());
    processor->previewMode = 0;
    if (muted)
        for (int lane = 0; lane < kNumInst; ++lane)
            processor->apvts.getParameter (ParamIDs::slotId ((Inst) lane, ParamIDs::mute))->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double ppq = 0.0;
    const double beatsPerBlock = blockSize / kRate * kBpm / 60.0;

    // Two loop passes first, so every voice is busy when the timing starts.
    for (int i = 0; i < (int) (8.0 / beatsPerBlock); ++i)
    {
        host.info.setPpqPosition (ppq);
        processor->processBlock (buffer, midi);
        ppq += beatsPerBlock;
    }

    std::vector<double> micros;
    micros.reserve ((size_t) state.max_iterations);
    double voiceSum = 0.0;
    for (auto _ : state)
    {
        host.info.setPpqPosition (ppq);
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
        ppq += beatsPerBlock;
        voiceSum += (double) std::count_if (processor->engine.voices.begin(), processor->engine.voices.end(),
                                            [] (const auto& v) { return v.active; });
    }

    std::sort (micros.begin(), micros.end());
    double sum = 0.0;
    for (double m : micros)
        sum += m;
    const double budget = blockSize / kRate * 1.0e6;
    const double mean = sum / (double) micros.size();
    const double p99 = micros[(size_t) ((double) (micros.size() - 1) * 0.99)];

    state.counters["voices"] = voiceSum / (double) micros.size();
    state.counters["budget_us"] = budget;
    state.counters["mean_us"] = mean;
    state.counters["p99_us"] = p99;
    state.counters["worst_us"] = micros.back();
    state.counters["mean_pct_budget"] = 100.0 * mean / budget;
    state.counters["p99_pct_budget"] = 100.0 * p99 / budget;
    state.counters["worst_pct_budget"] = 100.0 * micros.back() / budget;
}

void processBlockDenseResynth (benchmark::State& state) { runDensePreview (state, false); }
void processBlockCallbackOnly (benchmark::State& state) { runDensePreview (state, true); }
} // namespace

// About 30 s of audio per block size.
BENCHMARK (processBlockDenseResynth)->Arg (64)->Iterations (22500)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockDenseResynth)->Arg (256)->Iterations (5625)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockDenseResynth)->Arg (1024)->Iterations (1400)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockCallbackOnly)->Arg (64)->Iterations (22500)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockCallbackOnly)->Arg (256)->Iterations (5625)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockCallbackOnly)->Arg (1024)->Iterations (1400)->Unit (benchmark::kMicrosecond);
