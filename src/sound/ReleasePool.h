#pragma once

#include "sound/SampleBank.h"

#include <mutex>
#include <vector>

namespace Engine
{

// Keeps replaced banks and their samples alive until nobody else holds them, then frees them on a
// thread that is not the audio thread. While the pool holds a bank or sample, a reference dropped on
// the audio thread (a voice ending or being stolen, a trigger's bank snapshot) is never the last one.
// Only non-real-time threads call into the pool.
class ReleasePool
{
public:
    // Takes a replaced bank; one already waiting is not taken twice.
    void retire (std::shared_ptr<const SampleBank> bank);

    // Frees every retired bank and sample that the pool alone still holds.
    void collect();

    // Banks and samples still waiting.
    size_t pendingCount() const;

private:
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<const SampleBank>> banks;
    std::vector<std::shared_ptr<const SampleData>> samples;
};

// The process-wide pool behind publishBank. The owner of a live engine may call collect() from a
// timer so that samples of replaced banks are freed soon after their last voice ends.
ReleasePool& releasePool();

} // namespace Engine
