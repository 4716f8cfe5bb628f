#include <gtest/gtest.h>

#include "AnalysisTestSignals.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/ParallelFor.h"
#include "analysis/TrainingCorpus.h"
#include "support/WaitBounds.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{
    // Which threads asked, and whether each always had its denormals flushed when it did.
    struct FlushCensus
    {
        void record()
        {
            const bool flushed = juce::FloatVectorOperations::areDenormalsDisabled();
            const std::lock_guard<std::mutex> guard (lock);
            auto [entry, added] = threads.emplace (std::this_thread::get_id(), flushed);
            entry->second = entry->second && flushed;
            joined.notify_all();
        }

        // Holds the asking piece until `count` threads have asked, so that the work spreads over the
        // pool (bounded: a pool that never helps fails the count afterwards).
        void awaitThreads (size_t count)
        {
            std::unique_lock<std::mutex> guard (lock);
            joined.wait_until (guard, WaitBounds::deadline (5.0), [this, count] { return threads.size() >= count; });
        }

        std::mutex lock;
        std::condition_variable joined;
        std::map<std::thread::id, bool> threads;
    };
} // namespace

// Decaying filter states and synthesised tails fall into the denormal range, which some processors
// run many times slower. Started from a thread that does not flush them, the corpus build, an
// analysis and any pooled work run flushed on every thread they touch; the starting thread gets its
// own mode back. (The corpus is asked only when this process has not built it yet.)
TEST (AnalysisThreads, FlushDenormalsWhereverTheWorkRuns)
{
    FlushCensus corpus, analysis, pooled;
    bool callerFlushedAfterwards = true;

    std::thread caller ([&]
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
        const auto classifier = TrainingCorpus::shared ([&corpus] { corpus.record(); return false; });
        ASSERT_NE (classifier, nullptr);

        Analysis::Input input;
        input.mix = TestSignals::toBuffer (TestSignals::kickHatLoop (2.0).audio, 2);
        Analysis::Settings settings;
        settings.separate = true;
        Analysis::analyse (input, settings, *classifier, {},
                           [&analysis] (float, const juce::String&) { analysis.record(); return true; },
                           [&analysis] { analysis.record(); return false; });

        const size_t poolThreads = Parallel::helperCount() > 0 ? 2 : 1;
        Parallel::forEach (64, [&pooled, poolThreads] (int)
        {
            pooled.record();
            pooled.awaitThreads (poolThreads);
        });

        callerFlushedAfterwards = juce::FloatVectorOperations::areDenormalsDisabled();
    });
    caller.join();

    for (auto* census : { &corpus, &analysis, &pooled })
        for (const auto& [thread, flushed] : census->threads)
            EXPECT_TRUE (flushed) << "a thread ran unflushed";
    if (Parallel::helperCount() > 0)
        EXPECT_GT (pooled.threads.size(), 1u);
    EXPECT_FALSE (analysis.threads.empty());
    EXPECT_FALSE (callerFlushedAfterwards);

    // A thread made to run an analysis flushes for the rest of its life.
    bool workerFlushed = false;
    std::thread worker ([&workerFlushed]
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
        Parallel::becomeAnalysisThread();
        workerFlushed = juce::FloatVectorOperations::areDenormalsDisabled();
    });
    worker.join();
    EXPECT_TRUE (workerFlushed);
}
