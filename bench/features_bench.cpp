// Speed of the classifier's pieces: the one-time corpus build that the first analysis waits for,
// feature extraction per hit and classification per query.

#include "analysis/TrainingCorpus.h"
#include "sound/ClassPatches.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{

int hardwareThreads()
{
    // hardware_concurrency may return 0 when the count is unknown; it is clamped to 1.
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

// Ten seconds of corpus-style hits, one every 0.25 s, and their onsets.
struct Loop
{
    std::vector<float> audio;
    std::vector<int> onsets;
};

const Loop& testLoop()
{
    // Built once on first use. 441000 samples is ten seconds at 44.1 kHz; the 40 hits cycle
    // through 19 classes, every second one with the flag set. Onsets are 2000 + i * 11025, so the
    // last is at 431975, and its 11025 samples would run to 443000; the bounds check trims that
    // tail.
    static const Loop loop = []
    {
        Loop l;
        l.audio.assign (441000, 0.0f);
        Dsp::Rng rng (5);
        for (int i = 0; i < 40; ++i)
        {
            const auto ex = TrainingCorpus::makeExample (static_cast<Inst> (i % 19), rng, i % 2 == 1);
            const int onset = 2000 + i * 11025;
            for (int k = 0; k < 11025; ++k)
                if (onset + k < (int) l.audio.size())
                    l.audio[(size_t) (onset + k)] += ex.audio[(size_t) (ex.start + k)];
            l.onsets.push_back (onset);
        }
        return l;
    }();
    return loop;
}

void BM_CorpusBuild (benchmark::State& state)
{
    Synth::classDefault (kick);   // the processor builds the default patches at construction
    // Arg 0 means one thread per hardware thread.
    const int threads = state.range (0) == 0 ? hardwareThreads() : (int) state.range (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (TrainingCorpus::build (threads));
    state.SetLabel (std::to_string (threads) + " threads");
}
// Wall time with three fixed iterations, since the build is threaded and slow.
BENCHMARK (BM_CorpusBuild)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

void BM_ContextPerSecondOfAudio (benchmark::State& state)
{
    const auto& loop = testLoop();
    for (auto _ : state)
        benchmark::DoNotOptimize (Features::Context (loop.audio.data(), 44100));
}
BENCHMARK (BM_ContextPerSecondOfAudio)->Unit (benchmark::kMicrosecond);

void BM_ExtractPerHit (benchmark::State& state)
{
    const auto& loop = testLoop();
    const Features::Context ctx (loop.audio.data(), (int) loop.audio.size());
    size_t i = 0;
    for (auto _ : state)
    {
        const int onset = loop.onsets[i++ % loop.onsets.size()];
        // Cycles through the 40 onsets; the arg is the length passed to extract, 11025 or 2000.
        benchmark::DoNotOptimize (Features::extract (ctx, onset, (int) state.range (0)));
    }
}
BENCHMARK (BM_ExtractPerHit)->Arg (11025)->Arg (2000)->Unit (benchmark::kMicrosecond);

void BM_ClassifyPerQuery (benchmark::State& state)
{
    // Fetched outside the timed loop, as are the queries below, so only classify is timed.
    const auto classifier = TrainingCorpus::shared();
    const auto& loop = testLoop();
    const Features::Context ctx (loop.audio.data(), (int) loop.audio.size());
    std::vector<Features::Vector> queries;
    for (int onset : loop.onsets)
        queries.push_back (Features::extract (ctx, onset, 11025));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (classifier->classify (queries[i++ % queries.size()]));
}
BENCHMARK (BM_ClassifyPerQuery)->Unit (benchmark::kMicrosecond);

} // namespace
