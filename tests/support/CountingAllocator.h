#pragma once

// A replaced global allocator for tests that prove code allocates and frees nothing. Heap calls are
// counted only on a thread inside a Scope; link CountingAllocator.cpp into the test binary.

#include <atomic>

namespace CountingAllocator
{
    extern thread_local bool countingThisThread;
    extern std::atomic<long> allocations;
    extern std::atomic<long> frees;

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
