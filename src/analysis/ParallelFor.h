#pragma once

// Spreading independent pieces of work over the cores. Results never depend on the number of
// threads: every piece writes only its own outputs.

#include <functional>

namespace Parallel
{
    // Runs job(i) for i in [0, count) on up to the machine's cores (and at most maxThreads
    // threads when that is above 0); the calling thread works too. Returns when all pieces are
    // done and rethrows the first exception a piece threw.
    void forEach (int count, const std::function<void (int)>& job, int maxThreads = 0);
}
