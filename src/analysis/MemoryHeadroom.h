#pragma once

#include <cstddef>

// Whether the process may still map some more memory. Only an address-space limit (RLIMIT_AS, the
// limit `ulimit -v` sets) is checked: without one there is always room, and physical memory running
// out is the system's to handle.
namespace MemoryHeadroom
{
// What the analysis leaves the rest of the process to map: an interface draws and posts its messages
// on the heap too (a repaint of the whole window at the largest size takes some 18 MB), and the
// framework cannot survive a failed allocation there. An analysis stops before it leaves less, and
// takes no helper thread that would. Between two checks an analysis can take more, hence the margin.
inline constexpr std::size_t kLeftToOthers = std::size_t { 64 } << 20;

// Maps that much address space, untouched, and gives it back at once: true when that worked. A few
// microseconds; callable from any thread.
bool hasRoomFor (std::size_t bytes) noexcept;
} // namespace MemoryHeadroom
