// Preloaded (LD_PRELOAD) into a program under test, makes its flock() behave as on NFS, where Linux
// emulates flock with byte-range locks: an exclusive lock then needs a descriptor open for writing,
// and one through a descriptor open only for reading fails with EBADF. Everything else is the
// system's flock.

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

extern "C" int flock (int fd, int operation)
{
    const int access = ::fcntl (fd, F_GETFL) & O_ACCMODE;
    if ((operation & LOCK_EX) != 0 && access == O_RDONLY)
    {
        errno = EBADF;
        return -1;
    }
    static const auto systemFlock = reinterpret_cast<int (*) (int, int)> (::dlsym (RTLD_NEXT, "flock"));
    return systemFlock (fd, operation);
}
