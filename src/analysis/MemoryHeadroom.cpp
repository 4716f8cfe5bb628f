/*
 * Under an RLIMIT_AS limit, tests for room by mapping the requested bytes as an inaccessible,
 * unreserved anonymous region and releasing it at once. Without a limit, or off Unix and Apple,
 * the answer is true.
 */
#include "analysis/MemoryHeadroom.h"

#if defined(__unix__) || defined(__APPLE__)
 #include <sys/mman.h>
 #include <sys/resource.h>

namespace MemoryHeadroom
{
bool hasRoomFor (std::size_t bytes) noexcept
{
    rlimit limit {};
    if (getrlimit (RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;

    void* probe = ::mmap (nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    ::munmap (probe, bytes);
    return true;
}
} // namespace MemoryHeadroom
#else
namespace MemoryHeadroom
{
bool hasRoomFor (std::size_t) noexcept { return true; }
} // namespace MemoryHeadroom
#endif
