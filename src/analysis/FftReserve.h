#pragma once

// FFTW cannot report a failed allocation: it asserts and ends the process. So every allocation of its
// own (plans, twiddle tables, work buffers) is served here (the link maps FFTW's kernel allocator onto
// this file, see CMakeLists.txt): from the heap while the heap has room, else from a reserve that is
// part of the program image, so it exists before any FFT does and cannot fail to be made. FFTW never
// holds more than the reserve: an analysis makes it hold about 1.5 MB plus 0.2 MB per analysis thread
// (tolvo_eval_analysis reports the most), so the reserve covers some 70 threads even if every byte
// came from it.
//
// An analysis that needed the reserve ends as failed: memory ran out under it. FFT objects give their
// reserve memory back as they go.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace FftReserve
{
// Fixed memory handed out in 64-byte units, first fit; thread-safe. A block's first unit records its
// length, so blocks are aligned to 64 bytes (FFTW wants 32).
template <std::size_t Units>
class Arena
{
public:
    static constexpr std::size_t kUnit = 64;
    static constexpr std::size_t kBytes = Units * kUnit;

    // Null when no run of free units is long enough.
    void* allocate (std::size_t bytes) noexcept
    {
        const std::size_t wanted = 1 + (bytes + kUnit - 1) / kUnit;
        if (bytes > kBytes || wanted > Units)
            return nullptr;

        const std::lock_guard<std::mutex> guard (lock);
        std::size_t run = 0;
        for (std::size_t unit = 0; unit < Units; ++unit)
        {
            if (isUsed (unit))
            {
                run = 0;
                continue;
            }
            if (++run < wanted)
                continue;

            const std::size_t first = unit + 1 - wanted;
            for (std::size_t u = first; u <= unit; ++u)
                used[u / 64] |= std::uint64_t { 1 } << (u % 64);
            *reinterpret_cast<std::size_t*> (memory + first * kUnit) = wanted;
            unitsInUse += wanted;
            return memory + (first + 1) * kUnit;
        }
        return nullptr;
    }

    // p: a block from allocate that is still held.
    void release (void* p) noexcept
    {
        const std::size_t first = (std::size_t) (static_cast<unsigned char*> (p) - memory) / kUnit - 1;
        const std::lock_guard<std::mutex> guard (lock);
        const std::size_t length = *reinterpret_cast<std::size_t*> (memory + first * kUnit);
        for (std::size_t u = first; u < first + length; ++u)
            used[u / 64] &= ~(std::uint64_t { 1 } << (u % 64));
        unitsInUse -= length;
    }

    // Bytes of a held block, its header included.
    std::size_t blockBytes (const void* p) const noexcept
    {
        return *reinterpret_cast<const std::size_t*> (static_cast<const unsigned char*> (p) - kUnit) * kUnit;
    }

    bool owns (const void* p) const noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (p);
        return bytes >= memory && bytes < memory + kBytes;
    }

    // Units held, block headers included.
    std::size_t bytesInUse() const noexcept
    {
        const std::lock_guard<std::mutex> guard (lock);
        return unitsInUse * kUnit;
    }

private:
    bool isUsed (std::size_t unit) const noexcept { return (used[unit / 64] >> (unit % 64) & 1u) != 0; }

    alignas (kUnit) unsigned char memory[kBytes];
    std::array<std::uint64_t, (Units + 63) / 64> used {};
    std::size_t unitsInUse = 0;
    mutable std::mutex lock;
};

// The reserve's size.
inline constexpr std::size_t kReserveBytes = std::size_t { 16 } << 20;

// FFTW's allocations that the reserve served since the process started.
std::uint64_t draws() noexcept;

// What FFTW holds now, heap and reserve together, and the most it has held at once (bytes).
std::size_t bytesHeld() noexcept;
std::size_t mostBytesHeld() noexcept;

// The reserve's part of what FFTW holds now.
std::size_t reserveBytesInUse() noexcept;
} // namespace FftReserve
