#pragma once

// A replaced global allocator for tests that prove code allocates and frees nothing. Heap calls are
// counted only on a thread inside a Scope; link CountingAllocator.cpp into the test binary. It can
// also refuse a thread's next allocation, as when memory runs out.

#include <atomic>

namespace CountingAllocator
{
    extern thread_local bool countingThisThread;
    extern std::atomic<long> allocations;
    extern std::atomic<long> frees;
    // Set: the thread's next `new` throws std::bad_alloc (and clears it).
    extern thread_local bool refuseNext;

    inline void reset()
    {
        allocations = 0;
        frees = 0;
    }

    // Counts the calling thread's heap calls while it lives.
    struct Scope
    {
        Scope() { countingThisThread = true; }
        ~Scope() { countingThisThread = false; }
    };
}
