#pragma once

#include <cstddef>

// Whether the process may still map some more memory. Only an address-space limit (RLIMIT_AS, the
// limit `ulimit -v` sets) is checked: without one there is always room, and physical memory running
// out is the system's to handle.
namespace MemoryHeadroom
{
// Maps that much address space, untouched, and gives it back at once: true when that worked. A few
// microseconds; callable from any thread.
bool hasRoomFor (std::size_t bytes) noexcept;
} // namespace MemoryHeadroom
