// Playback engine speed: 96 voices at 48 kHz in 64-, 256- and 1024-sample blocks, of the heaviest
// default synth patches and of samples. Reports the real-time factor (audio seconds rendered per CPU
// second, on one core) and the slowest block against its real-time budget.
#include "sound/ClassPatches.h"
#include "sound/VidiEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// Every rate, budget and real-time factor below is measured against this rate.
constexpr double kRate = 48000.0;

// Cost of a lane's default per sounding sample, measured on a bare voice.
double nsPerSoundingSample (const Synth::PatchValues& patch)
{
    Synth::DrumVoice voice;
    voice.sampleRate = kRate;
    // Flushes denormals to zero so decaying tails do not fall into slow float paths during timing.
    const juce::ScopedNoDenormals noDenormals;
    float sink = 0.0f;
    long samples = 0;
    const auto start = std::chrono::steady_clock::now();
    // Eight triggers with seeds 1 to 8, each run until the voice goes inactive or for at most one
    // second (48000 samples). Trigger time is inside the measurement, and the total time is
    // divided by the samples processed; a patch that never sounds gives 0.
    for (uint32_t seed = 1; seed <= 8; ++seed)
    {
        voice.trigger (patch, 1.0f, 0.0f, seed);
        for (int i = 0; i < 48000 && voice.active; ++i, ++samples)
            sink += voice.process();
    }
    // Keeps the compiler from dropping the process() calls whose output is otherwise unused.
    benchmark::DoNotOptimize (sink);
    const double ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
    return samples > 0 ? ns / (double) samples : 0.0;
}

// The four lane defaults that cost most per sample.
const std::vector<Synth::PatchValues>& heaviestDefaults()
{
    // Measured once, on the first call, then cached. Sorting through reverse iterators orders the
    // pairs by descending cost, with equal costs going to the higher lane first; picking four
    // needs kNumInst of at least four.
    static const std::vector<Synth::PatchValues> patches = [] {
        std::vector<std::pair<double, int>> costs;
        for (int lane = 0; lane < kNumInst; ++lane)
            costs.emplace_back (nsPerSoundingSample (Synth::classDefault ((Inst) lane)), lane);
        std::sort (costs.rbegin(), costs.rend());
        std::vector<Synth::PatchValues> chosen;
        for (int i = 0; i < 4; ++i)
            chosen.push_back (Synth::classDefault ((Inst) costs[(size_t) i].second));
        return chosen;
    }();
    return patches;
}

// Five seconds of stereo noise in [-0.5, 0.5), in one velocity zone spanning 0 to 1.
std::shared_ptr<const Engine::SampleBank> stereoBank()
{
    auto s = std::make_shared<Engine::SampleData>();
    s->buffer.setSize (2, 44100 * 5);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < s->buffer.getNumSamples(); ++i)
            s->buffer.setSample (c, i, random.nextFloat() - 0.5f);
    s->sampleRate = 44100.0; // played at 48 kHz: interpolated
    return std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { { 0.0f, 1.0f, { s } } });
}

// Used both to decide when to refill and to report the mean number of voices still sounding.
int activeVoices (const Engine::VidiEngine& engine)
{
    return (int) std::count_if (engine.voices.begin(), engine.voices.end(), [] (const auto& v) { return v.active; });
}

// Renders blocks while keeping all 96 voices busy (refill triggers happen at block starts and are
// timed with the block).
template <typename Refill>
void runEngine (benchmark::State& state, Refill refill)
{
    const int block = (int) state.range (0);
    auto engine = std::make_unique<Engine::VidiEngine>();
    engine->prepare (kRate, block);
    juce::AudioBuffer<float> out (2, block);
    uint32_t seq = 1;
    double worstSeconds = 0.0;
    long voiceBlocks = 0;
    std::vector<double> blockSeconds;
    // Recording stops once the 65536 reserved slots are full, so push_back never reallocates
    // inside the timed loop; the percentile then covers only the first 65536 blocks.
    blockSeconds.reserve (1 << 16);

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        out.clear();
        // seq advances on every trigger, so successive triggers get different patches, seeds and
        // parameter values.
        while (activeVoices (*engine) < Engine::VidiEngine::kNumVoices)
            refill (*engine, seq++);
        engine->renderNextBlock (out, 0, block);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        worstSeconds = std::max (worstSeconds, took.count());
        if (blockSeconds.size() < blockSeconds.capacity())
            blockSeconds.push_back (took.count());
        voiceBlocks += activeVoices (*engine);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    // kIsRate divides by the measured time, which is CPU time here since no UseRealTime is set,
    // giving audio seconds per CPU second. For 256-sample blocks the budget is 256 / 48000 s,
    // about 5333 µs.
    const double audioSeconds = (double) state.iterations() * block / kRate;
    state.counters["rt_factor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["worst_block_us"] = worstSeconds * 1.0e6;
    state.counters["budget_us"] = block / kRate * 1.0e6;
    // On a shared machine the worst block is mostly preemption; the 99th percentile shows the engine.
    if (! blockSeconds.empty())
    {
        // With 10000 recorded blocks the index is 9900; nth_element puts the 9900th-smallest
        // duration there without a full sort.
        auto p99 = blockSeconds.begin() + (std::ptrdiff_t) (blockSeconds.size() * 99 / 100);
        std::nth_element (blockSeconds.begin(), p99, blockSeconds.end());
        state.counters["p99_block_us"] = *p99 * 1.0e6;
    }
    state.counters["worst_vs_budget"] = worstSeconds / (block / kRate);
    // Mean active-voice count after each render, over all iterations.
    state.counters["voices_at_end"] = (double) voiceBlocks / (double) state.iterations();
}

void BM_SynthVoices (benchmark::State& state)
{
    const auto& patches = heaviestDefaults();
    runEngine (state, [&] (Engine::VidiEngine& engine, uint32_t seq) {
        // Cycles through the four heaviest patches; (seq % 9) / 4 - 1 steps from -1 to 1 in
        // quarters.
        engine.triggerSynthLayer (ride, -1, 0.5f, patches[seq % patches.size()], 1.0f,
                                  (float) (seq % 9) / 4.0f - 1.0f, 0.0f, 1.0f, seq);
    });
}
// Each block size runs for at least one second.
BENCHMARK (BM_SynthVoices)->Arg (64)->Arg (256)->Arg (1024)->MinTime (1.0);

// Baseline: the same 96 voices processed bare, without the engine, to show what the engine adds.
void BM_BareSynthVoices (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto& patches = heaviestDefaults();
    // All 96 voices are mixed into one mono buffer at half gain. An inactive voice is retriggered
    // at the block start, and a voice that ends mid-block adds nothing for the rest of that block.
    std::vector<Synth::DrumVoice> voices (Engine::VidiEngine::kNumVoices);
    std::vector<float> out ((size_t) block);
    uint32_t seq = 1;
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        std::fill (out.begin(), out.end(), 0.0f);
        for (auto& v : voices)
        {
            if (! v.active)
            {
                v.sampleRate = kRate;
                v.trigger (patches[seq % patches.size()], 1.0f, 0.0f, seq);
                ++seq;
            }
            for (int i = 0; i < block && v.active; ++i)
                out[(size_t) i] += v.process() * 0.5f;
        }
        benchmark::DoNotOptimize (out.data());
    }
    // Same real-time factor as in runEngine, for comparison.
    state.counters["rt_factor"] = benchmark::Counter ((double) state.iterations() * block / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_BareSynthVoices)->Arg (256)->MinTime (1.0);

void BM_SampleVoices (benchmark::State& state)
{
    const auto bank = stereoBank();
    // One round-robin state is shared by every trigger of the run.
    Engine::RoundRobinState rr;
    runEngine (state, [&] (Engine::VidiEngine& engine, uint32_t seq) {
        // (seq % 5) - 2 cycles through -2 to 2.
        engine.triggerSampleLayer (snare, -1, 0.5f, bank.get(), rr, 1.0f, 0.0f, (float) (seq % 5) - 2.0f, 0.8f);
    });
}
BENCHMARK (BM_SampleVoices)->Arg (64)->Arg (256)->Arg (1024)->MinTime (1.0);

// Mono samples take the panned path.
void BM_MonoSampleVoices (benchmark::State& state)
{
    auto s = std::make_shared<Engine::SampleData>();
    s->buffer.setSize (1, 44100 * 5);
    // Five seconds of silence: the content does not matter, only the cost of the mono path.
    s->buffer.clear();
    s->sampleRate = 44100.0;
    const auto bank = std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { { 0.0f, 1.0f, { s } } });
    Engine::RoundRobinState rr;
    runEngine (state, [&] (Engine::VidiEngine& engine, uint32_t seq) {
        engine.triggerSampleLayer (kick, -1, 0.5f, bank.get(), rr, 1.0f, (float) (seq % 9) / 4.0f - 1.0f, 0.0f, 0.8f);
    });
}
BENCHMARK (BM_MonoSampleVoices)->Arg (256)->MinTime (1.0);
} // namespace
