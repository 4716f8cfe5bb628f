/*
 * Maps an anonymous block on POSIX systems and unmaps it on release; elsewhere nothing is mapped,
 * so there is nothing to give back.
 */
#include "plugin/standalone/SpareMemory.h"

#if defined(__unix__) || defined(__APPLE__)
 #include <sys/mman.h>

SpareMemory::SpareMemory (std::size_t bytes) : size (bytes)
{
    void* mapped = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED)
        block = mapped;
}

void SpareMemory::release() noexcept
{
    // The exchange gives the block to one caller only, so repeated or concurrent calls unmap it
    // once.
    if (void* mapped = block.exchange (nullptr))
        ::munmap (mapped, size);
}
#else
SpareMemory::SpareMemory (std::size_t bytes) : size (bytes) {}
void SpareMemory::release() noexcept {}
#endif
