#pragma once

#include <atomic>
#include <cstddef>

// Memory set aside while the application runs and given back when it must save on its way out: when
// everything else has used up the memory the process may have, saving the session then still finds
// room. The block is mapped but never touched, so it holds address space and commit charge, not
// physical memory. Where it cannot be mapped, there is simply nothing to give back.
//
// release() may be called from any thread, more than once; it is async-signal-safe.
class SpareMemory
{
public:
    explicit SpareMemory (std::size_t bytes);
    ~SpareMemory() { release(); }

    void release() noexcept;
    bool isHeld() const noexcept { return block.load() != nullptr; }

    SpareMemory (const SpareMemory&) = delete;
    SpareMemory& operator= (const SpareMemory&) = delete;

private:
    std::atomic<void*> block { nullptr };
    const std::size_t size;
};
