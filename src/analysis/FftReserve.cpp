#include "analysis/FftReserve.h"

#include <atomic>
#include <malloc.h>

namespace
{
using Reserve = FftReserve::Arena<FftReserve::kReserveBytes / 64>;

// Zero-initialised static storage: mapped with the program, touched only where it is used.
Reserve reserve;

std::atomic<std::uint64_t> reserveDraws { 0 };
std::atomic<std::size_t> held { 0 };
std::atomic<std::size_t> mostHeld { 0 };

void addHeld (std::size_t bytes) noexcept
{
    const auto now = held.fetch_add (bytes) + bytes;
    auto most = mostHeld.load();
    while (now > most && ! mostHeld.compare_exchange_weak (most, now)) {}
}
} // namespace

namespace FftReserve
{
std::uint64_t draws() noexcept { return reserveDraws.load(); }
std::size_t bytesHeld() noexcept { return held.load(); }
std::size_t mostBytesHeld() noexcept { return mostHeld.load(); }
std::size_t reserveBytesInUse() noexcept { return reserve.bytesInUse(); }
} // namespace FftReserve

// FFTW's kernel allocator, renamed by the link (--wrap): its own functions come in as __real_*.
extern "C" void* __real_fftwf_kernel_malloc (std::size_t bytes);
extern "C" void __real_fftwf_kernel_free (void* p);

extern "C" void* __wrap_fftwf_kernel_malloc (std::size_t bytes)
{
    if (void* p = __real_fftwf_kernel_malloc (bytes))
    {
        addHeld (malloc_usable_size (p));
        return p;
    }

    void* p = reserve.allocate (bytes);
    if (p != nullptr)
    {
        ++reserveDraws;
        addHeld (reserve.blockBytes (p));
    }
    return p; // null only when FFTW holds more than the reserve: FFTW then ends the process
}

extern "C" void __wrap_fftwf_kernel_free (void* p)
{
    if (p == nullptr)
        return;

    if (reserve.owns (p))
    {
        held -= reserve.blockBytes (p);
        reserve.release (p);
        return;
    }

    held -= malloc_usable_size (p);
    __real_fftwf_kernel_free (p);
}
