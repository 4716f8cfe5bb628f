#pragma once

// Bounds for the tests' waits on other threads. Every wait ends as soon as its condition holds; the
// bound only keeps a deadlock from hanging the run, so it must never fail a correct build on a slow
// machine. A bound is given as the time a quiet optimised build needs with plenty of room, and grows
// with what slows a correct build down: a sanitizer, few cores, and a machine the environment says is
// slower (TOLVO_WAIT_SECONDS, the scripts' own bound, is then the least any wait allows).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
 #include <sched.h>
#endif

namespace WaitBounds
{
// The cores this process may run on (a CI job pinned to two of them sees two). Header-only: the host
// tests link none of the project's libraries.
inline int cores()
{
   #if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
   #endif
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

// How many times slower than a quiet optimised build the code under test runs here.
inline double slowdown()
{
    double factor = 1.0;
   #if defined(__SANITIZE_THREAD__)
    factor *= 10.0; // ThreadSanitizer's own figure is 5-15 times
   #elif defined(__SANITIZE_ADDRESS__)
    factor *= 3.0;
   #endif
    if (cores() <= 2) // the analysis pool then has no helper threads, and the build shares the cores
        factor *= 2.0;
    return factor;
}

inline double seconds (double quietSeconds)
{
    auto bound = quietSeconds * slowdown();
    if (const char* text = std::getenv ("TOLVO_WAIT_SECONDS"))
        bound = std::max (bound, std::atof (text));
    return bound;
}

inline std::chrono::steady_clock::time_point deadline (double quietSeconds)
{
    return std::chrono::steady_clock::now()
         + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (seconds (quietSeconds)));
}
} // namespace WaitBounds
