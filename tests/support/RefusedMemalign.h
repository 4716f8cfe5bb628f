#pragma once

// FFTW takes its memory with memalign; a test binary that links RefusedMemalign.cpp can make every
// memalign call fail on purpose, on every thread (FFTW also plans on the analysis pool's threads), as
// when memory has run out. Other allocations go on as usual.

#include <atomic>

namespace RefusedMemalign
{
    extern std::atomic<bool> refusing;

    struct Scope
    {
        Scope() { refusing = true; }
        ~Scope() { refusing = false; }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };
}
