#include "RefusedMemalign.h"

#include <cstdlib>
#include <malloc.h>

namespace RefusedMemalign
{
std::atomic<bool> refusing { false };
}

// Takes the place of the C library's memalign in the test binary (FFTW, linked statically, calls it).
extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    if (RefusedMemalign::refusing.load())
        return nullptr;

    void* p = nullptr;
    return posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size) == 0 ? p : nullptr;
}
