#include "plugin/standalone/FrontRequests.h"

#include <juce_events/juce_events.h>

#if defined(__linux__)
 #include <cerrno>
 #include <cstddef>
 #include <cstring>
 #include <poll.h>
 #include <sys/socket.h>
 #include <sys/un.h>
 #include <unistd.h>

namespace
{
constexpr char kShown = '1';
constexpr char kNotShown = '0';

// The name's address in the abstract namespace: a leading zero byte, then the name (no terminator).
socklen_t addressOf (const juce::String& name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto bytes = juce::jmin (name.getNumBytesAsUTF8(), sizeof (address.sun_path) - 1);
    std::memcpy (address.sun_path + 1, name.toRawUTF8(), bytes);
    return (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + bytes);
}

// Whether the process at the other end of the connection runs as this process's user.
bool sameUser (int socket)
{
    ucred peer {};
    socklen_t size = sizeof (peer);
    return ::getsockopt (socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}
} // namespace

FrontRequests::FrontRequests (const juce::String& name, std::function<bool()> callback)
    : bringToFront (std::move (callback))
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;

    sockaddr_un address;
    const auto size = addressOf (name, address);
    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), size) != 0 || ::listen (fd, 4) != 0)
    {
        ::close (fd);
        return;
    }

    listening = fd;
    juce::LinuxEventLoop::registerFdCallback (listening, [this] (int) { answerAll(); }, POLLIN);
}

FrontRequests::~FrontRequests()
{
    if (listening < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (listening);
    ::close (listening);
}

void FrontRequests::answerAll()
{
    for (;;)
    {
        const int connection = ::accept4 (listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0)
            return;

        bool shown = false;
        if (sameUser (connection) && bringToFront)
        {
            try
            {
                shown = bringToFront();
            }
            catch (...) // out of memory: the answer says the window is not shown
            {
            }
        }
        const char answer = shown ? kShown : kNotShown;
        [[maybe_unused]] const auto sent = ::send (connection, &answer, 1, MSG_NOSIGNAL);
        ::close (connection);
    }
}

bool FrontRequests::ask (const juce::String& name, int timeoutMs)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    sockaddr_un address;
    const auto size = addressOf (name, address);
    char answer = kNotShown;
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), size) == 0 && sameUser (fd))
    {
        pollfd reply { fd, POLLIN, 0 };
        int ready = 0;
        do
            ready = ::poll (&reply, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready == 1)
        {
            [[maybe_unused]] const auto received = ::recv (fd, &answer, 1, 0);
        }
    }
    ::close (fd);
    return answer == kShown;
}
#else
FrontRequests::FrontRequests (const juce::String&, std::function<bool()> callback) : bringToFront (std::move (callback)) {}
FrontRequests::~FrontRequests() = default;
void FrontRequests::answerAll() {}
bool FrontRequests::ask (const juce::String&, int) { return false; }
#endif
