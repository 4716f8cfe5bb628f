/*
 * Takes an exclusive non-blocking flock, reopening for writing only when a read-only descriptor is
 * refused.
 */
#include "plugin/standalone/ExclusiveFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ExclusiveFileLock
{
int tryToTake (int& fd, const char* path, int openForWriting)
{
    if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    // Only EBADF on a read-only descriptor means write access is needed; other errors return
    // unchanged.
    if (errno != EBADF || (::fcntl (fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
        return errno;

    const int writable = ::open (path, openForWriting | O_CLOEXEC);
    if (writable < 0)
        return errno;
    ::close (fd);
    fd = writable;
    return ::flock (fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}
} // namespace ExclusiveFileLock
