// Drum synth speed: default-table build time, voice cost per sample, denormal tails.
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

using namespace Synth;
using namespace Synth::Param;

namespace
{
PatchValues everySectionPatch()
{
    PatchValues p;
    p[tonLevel] = 0.8f;
    p[tonEnvAmt] = 1.0f;
    p[tonWave] = 0.3f;
    p[nzLevel] = 0.6f;
    p[nzAttack] = 2.0f;
    p[nzDecay] = 400.0f;
    p[mtLevel] = 0.7f;
    p[mtDetune] = 30.0f;
    p[mtLp] = 9000.0f;
    p[mtDecay] = 400.0f;
    p[bsLevel] = 0.8f;
    p[bsCount] = 12.0f;
    p[bsTail] = 400.0f;
    p[rsMix] = 0.5f;
    p[outDrive] = 0.4f;
    p[tonDecay] = 400.0f;
    return p;
}

// A long tonal decay that keeps the voice alive while the short noise, burst and
// sweep envelopes decay far into the subnormal range.
PatchValues longTailPatch()
{
    PatchValues p;
    p[tonLevel] = 1.0f;
    p[tonDecay] = 3000.0f;
    p[tonEnvAmt] = 2.0f;
    p[tonEnvTime] = 2.0f;
    p[nzLevel] = 0.5f;
    p[nzDecay] = 2.0f;
    p[bsLevel] = 0.5f;
    p[bsCount] = 1.0f;
    p[bsBurstDecay] = 1.0f;
    p[rsMix] = 0.3f;
    return p;
}

// Runs one voice continuously (retriggering when it stops) and reports ns per sample.
void runVoice (benchmark::State& state, const PatchValues& patch, double rate)
{
    DrumVoice voice;
    voice.sampleRate = rate;
    uint32_t seed = 1;
    voice.trigger (patch, 1.0f, 0.0f, seed);
    float sink = 0.0f;
    constexpr int block = 512;
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
        {
            if (! voice.active)
                voice.trigger (patch, 1.0f, 0.0f, ++seed);
            sink += voice.process();
        }
    }
    benchmark::DoNotOptimize (sink);
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ClassDefaultTableBuild (benchmark::State& state)
{
    // 40 one-second renders on this one thread; the Time column is the build time.
    for (auto _ : state)
    {
        auto table = buildClassDefaults();
        benchmark::DoNotOptimize (table);
    }
}
BENCHMARK (BM_ClassDefaultTableBuild)->Unit (benchmark::kMillisecond)->Iterations (10);

// Every lane's default, as the engine plays it (48 kHz, flush-to-zero on).
void BM_VoiceDefault (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto lane = (Inst) state.range (0);
    state.SetLabel (kTable[(size_t) lane].key);
    runVoice (state, classDefault (lane), 48000.0);
}
BENCHMARK (BM_VoiceDefault)->DenseRange (0, kNumInst - 1);

void BM_VoiceEverySection (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    runVoice (state, everySectionPatch(), 48000.0);
}
BENCHMARK (BM_VoiceEverySection);

// The tail of a long decay: skip the first 0.5 s, then time the next 2 s, with the
// CPU's flush-to-zero mode on (arg 1) or off (arg 0).
void BM_VoiceLongTail (benchmark::State& state)
{
    const bool ftz = state.range (0) != 0;
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (ftz);
    const auto patch = longTailPatch();
    float sink = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        DrumVoice voice;
        voice.trigger (patch, 1.0f, 0.0f, 3);
        for (int i = 0; i < 22050; ++i)
            sink += voice.process();
        state.ResumeTiming();
        for (int i = 0; i < 88200; ++i)
            sink += voice.process();
    }
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    benchmark::DoNotOptimize (sink);
    state.SetLabel (ftz ? "flush-to-zero" : "denormals allowed");
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * 88200,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_VoiceLongTail)->Arg (0)->Arg (1);

// render() sets flush-to-zero itself, whatever the caller has.
void BM_RenderLongTail (benchmark::State& state)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    const auto patch = longTailPatch();
    for (auto _ : state)
        benchmark::DoNotOptimize (render (patch, 44100.0, 110250, 1.0f, 0.0f, 3));
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * 110250,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_RenderLongTail);
} // namespace
