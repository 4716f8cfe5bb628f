/*
 * Defines the shared counters and replaces every global new and delete. Each form goes through
 * malloc, posix_memalign or free. Calls are counted only while the calling thread's flag is set. A
 * thread can also ask for its next throwing or nothrow allocation to fail once.
 */
#include "CountingAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace CountingAllocator
{
thread_local bool countingThisThread = false;
std::atomic<long> allocations { 0 };
std::atomic<long> frees { 0 };
thread_local bool refuseNext = false;
}

namespace
{
void refuseWhenAsked()
{
    if (CountingAllocator::refuseNext)
    {
        // Cleared before the throw, so exactly one allocation is refused.
        CountingAllocator::refuseNext = false;
        throw std::bad_alloc();
    }
}

void* allocate (std::size_t n)
{
    refuseWhenAsked();
    if (CountingAllocator::countingThisThread)
        ++CountingAllocator::allocations;
    // A zero-byte request becomes one byte, so each new still returns a distinct non-null pointer.
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t n, std::align_val_t al)
{
    refuseWhenAsked();
    if (CountingAllocator::countingThisThread)
        ++CountingAllocator::allocations;
    // posix_memalign rejects alignments smaller than a pointer; on a 64-bit system a requested
    // alignment of 4 becomes 8.
    const auto alignment = std::max ((std::size_t) al, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, alignment, n == 0 ? 1 : n) == 0)
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null is not counted; free ignores it.
    if (p != nullptr && CountingAllocator::countingThisThread)
        ++CountingAllocator::frees;
    std::free (p);
}
} // namespace

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
// A refusal or failed malloc here becomes a null result instead of an exception.
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { try { return allocate (n); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { try { return allocate (n); } catch (...) { return nullptr; } }
void* operator new (std::size_t n, std::align_val_t al) { return allocateAligned (n, al); }
void* operator new[] (std::size_t n, std::align_val_t al) { return allocateAligned (n, al); }
// Every delete form calls free, which also takes memory from posix_memalign, so the size and
// alignment arguments are not needed.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
