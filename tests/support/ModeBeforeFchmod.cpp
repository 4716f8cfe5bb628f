#include "ModeBeforeFchmod.h"

#include <atomic>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ModeBeforeFchmod
{
namespace
{
std::atomic<Watch*> watching { nullptr };
}

Watch::Watch() { watching = this; }
Watch::~Watch() { watching = nullptr; }
} // namespace ModeBeforeFchmod

// Takes the place of the C library's fchmod in the test binary (the code under test is linked into it).
extern "C" int fchmod (int fd, mode_t mode)
{
    struct stat before {};
    if (auto* watch = ModeBeforeFchmod::watching.load(); watch != nullptr && ::fstat (fd, &before) == 0)
        watch->note (before.st_mode & 07777);
    return (int) ::syscall (SYS_fchmod, fd, mode);
}
