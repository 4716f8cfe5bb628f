#include "sound/ReleasePool.h"

#include <algorithm>

namespace Engine
{

void ReleasePool::retire (std::shared_ptr<const SampleBank> bank)
{
    if (bank == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (mutex);

    // A bank published into several layers is retired once by each replacement. Held twice, the pool
    // would never see it unused: the extra reference is dropped here, on the publishing thread.
    if (std::find (banks.begin(), banks.end(), bank) == banks.end())
    {
        try
        {
            banks.push_back (std::move (bank));
        }
        catch (const std::bad_alloc&)
        {
            // Out of memory: the bank, already replaced, is let go here. A sample of it that a voice
            // still plays is then freed when that voice ends, on the audio thread: the one case in
            // which that thread frees memory, and better than failing after the bank was published.
        }
    }
}

void ReleasePool::collect()
{
    std::vector<std::shared_ptr<const SampleData>> freedSamples;

    // Best effort: out of memory, what could not be sorted out waits for the next call.
    try
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // A bank nobody else holds can go, but its samples may still sound in voices: they stay here
        // one by one until those voices have let go.
        auto firstUnused = std::stable_partition (banks.begin(), banks.end(), [] (const auto& b) { return b.use_count() > 1; });

        for (auto it = firstUnused; it != banks.end(); ++it)
            for (const auto& zone : (*it)->zones)
                for (const auto& sample : zone.samples)
                    if (sample != nullptr && std::find (samples.begin(), samples.end(), sample) == samples.end())
                        samples.push_back (sample);

        banks.erase (firstUnused, banks.end());

        auto firstFree = std::stable_partition (samples.begin(), samples.end(), [] (const auto& s) { return s.use_count() > 1; });
        std::move (firstFree, samples.end(), std::back_inserter (freedSamples));
        samples.erase (firstFree, samples.end());
    }
    catch (const std::bad_alloc&)
    {
    }
    // freedSamples is released here, outside the lock.
}

size_t ReleasePool::pendingCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return banks.size() + samples.size();
}

ReleasePool& releasePool()
{
    static ReleasePool pool;
    return pool;
}

void retireBank (std::shared_ptr<const SampleBank> bank)
{
    auto& pool = releasePool();
    pool.retire (std::move (bank));
    pool.collect();
}

} // namespace Engine
