// Preloaded (LD_PRELOAD) into a program under test, holds some of its calls from outside, so that a
// test reaches a moment that would otherwise last an instant:
//   HELD_LISTEN_UNTIL=FILE   listen() on a local socket waits until FILE exists (a Standalone app
//                            that has taken the settings' lock and does not listen for a second start
//                            yet);
//   SLOW_FSYNC_MS=N          fsync() and fdatasync() take N milliseconds longer (a slow disk, where an
//                            ending app is still saving).
// Everything else is the system's own.

#include <cstdlib>
#include <dlfcn.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace
{
template <typename Function>
Function systemCall (const char* name)
{
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}

void sleepMs (long ms)
{
    timespec left { ms / 1000, (ms % 1000) * 1000000 };
    while (::nanosleep (&left, &left) != 0)
    {
    }
}

bool isLocalSocket (int fd)
{
    sockaddr_storage address {};
    socklen_t size = sizeof (address);
    return ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &size) == 0 && address.ss_family == AF_UNIX;
}

void slowDown()
{
    if (const char* ms = std::getenv ("SLOW_FSYNC_MS"))
        sleepMs (std::atol (ms));
}
} // namespace

extern "C" int listen (int fd, int backlog)
{
    if (const char* release = std::getenv ("HELD_LISTEN_UNTIL"); release != nullptr && isLocalSocket (fd))
        while (::access (release, F_OK) != 0)
            sleepMs (10);
    static const auto systemListen = systemCall<int (*) (int, int)> ("listen");
    return systemListen (fd, backlog);
}

extern "C" int fsync (int fd)
{
    slowDown();
    static const auto systemFsync = systemCall<int (*) (int)> ("fsync");
    return systemFsync (fd);
}

extern "C" int fdatasync (int fd)
{
    slowDown();
    static const auto systemFdatasync = systemCall<int (*) (int)> ("fdatasync");
    return systemFdatasync (fd);
}
