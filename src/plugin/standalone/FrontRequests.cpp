#include "plugin/standalone/FrontRequests.h"

#if defined(__linux__)
 #include <algorithm>
 #include <cerrno>
 #include <chrono>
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

// How often a request looks again whether the window shows, and a second start whether the running
// app listens yet.
constexpr int kLookAgainMs = 20;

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

void answer (int connection, char reply)
{
    [[maybe_unused]] const auto sent = ::send (connection, &reply, 1, MSG_NOSIGNAL);
    ::close (connection);
}

// Waits for `events` on fd until the deadline; false when they did not come. With no fd (-1), waits
// until the deadline.
bool waitFor (int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd ready { fd, events, 0 };
        const int result = ::poll (&ready, 1, (int) juce::jmax<decltype (left.count())> (0, left.count()));
        if (result >= 0 || errno != EINTR)
            return result == 1;
    }
}

// A connection to the process listening under the address, tried again until the deadline while no
// process listens there; -1 when none listened in time.
int connectBefore (const sockaddr_un& address, socklen_t size, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), size) == 0)
            return fd;
        ::close (fd);

        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return -1;
        waitFor (-1, 0, juce::jmin (deadline, now + std::chrono::milliseconds (kLookAgainMs)));
    }
}
} // namespace

FrontRequests::FrontRequests (const juce::String& name, std::function<bool()> forward, std::function<bool()> shown,
                              int showWait)
    : bringForward (std::move (forward)), isShown (std::move (shown)), showWaitMs (showWait)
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
    juce::LinuxEventLoop::registerFdCallback (listening, [this] (int) { acceptAll(); }, POLLIN);
}

FrontRequests::~FrontRequests()
{
    stopTimer();
    for (const auto& request : pending)
        ::close (request.connection);
    if (listening < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (listening);
    ::close (listening);
}

void FrontRequests::acceptAll() noexcept
{
    for (;;)
    {
        const int connection = ::accept4 (listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0)
            break;
        if (! sameUser (connection))
        {
            answer (connection, kNotShown);
            continue;
        }

        Request request { connection, juce::Time::getMillisecondCounter() + (juce::uint32) showWaitMs, tryToBringForward() };
        if (! answerWhenDue (request) && ! keepWaiting (request))
            answer (connection, kNotShown);
    }
}

// Out of memory: the request cannot wait, and is told no at once rather than left without an answer.
bool FrontRequests::keepWaiting (const Request& request) noexcept
{
    try
    {
        pending.push_back (request);
        if (! isTimerRunning())
            startTimer (kLookAgainMs);
        return true;
    }
    catch (...)
    {
        if (! pending.empty() && pending.back().connection == request.connection)
            pending.pop_back();
        return false;
    }
}

void FrontRequests::timerCallback()
{
    pending.erase (std::remove_if (pending.begin(), pending.end(), [this] (Request& r) { return answerWhenDue (r); }),
                   pending.end());
    if (pending.empty())
        stopTimer();
}

// Answers once the window is shown, or that it is not once the request has waited its time: the
// answer says what the window became, not what it was the instant it was asked forward.
bool FrontRequests::answerWhenDue (Request& request)
{
    if (! request.broughtForward)
        request.broughtForward = tryToBringForward(); // the window exists now
    if (request.broughtForward && tryIsShown())
    {
        answer (request.connection, kShown);
        return true;
    }
    if ((juce::int32) (juce::Time::getMillisecondCounter() - request.deadline) >= 0)
    {
        answer (request.connection, kNotShown);
        return true;
    }
    return false;
}

// Out of memory: the window was not brought, nor is it known to show; asked again while the request waits.
bool FrontRequests::tryToBringForward() noexcept
{
    try
    {
        return bringForward != nullptr && bringForward();
    }
    catch (...)
    {
        return false;
    }
}

bool FrontRequests::tryIsShown() noexcept
{
    try
    {
        return isShown != nullptr && isShown();
    }
    catch (...)
    {
        return false;
    }
}

FrontRequests::Answer FrontRequests::ask (const juce::String& name, int listenMs, int answerMs, const std::function<bool()>& takeOver)
{
    const auto listenDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (listenMs);
    const auto tookOver = [&takeOver] { return takeOver != nullptr && takeOver(); };
    sockaddr_un address;
    const auto size = addressOf (name, address);

    while (std::chrono::steady_clock::now() < listenDeadline)
    {
        if (tookOver())
            return Answer::tookOver;
        const int fd = connectBefore (address, size, std::chrono::steady_clock::now() + std::chrono::milliseconds (kLookAgainMs));
        if (fd < 0)
            continue;
        if (! sameUser (fd))
        {
            ::close (fd);
            return Answer::notBroughtToFront;
        }

        // The answer, or the connection closed without one (by an app that is ending).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (answerMs);
        for (;;)
        {
            const auto slice = juce::jmin (deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds (kLookAgainMs));
            if (waitFor (fd, POLLIN, slice))
            {
                char reply = 0;
                const auto received = ::recv (fd, &reply, 1, 0);
                ::close (fd);
                if (received == 1)
                    return reply == kShown ? Answer::broughtToFront : Answer::notBroughtToFront;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
            {
                ::close (fd);
                return Answer::notBroughtToFront;
            }
            if (tookOver())
            {
                ::close (fd);
                return Answer::tookOver;
            }
        }
    }
    return tookOver() ? Answer::tookOver : Answer::notBroughtToFront;
}
#else
FrontRequests::FrontRequests (const juce::String&, std::function<bool()> forward, std::function<bool()> shown, int showWait)
    : bringForward (std::move (forward)), isShown (std::move (shown)), showWaitMs (showWait)
{
}
FrontRequests::~FrontRequests() = default;
void FrontRequests::acceptAll() noexcept {}
bool FrontRequests::keepWaiting (const Request&) noexcept { return false; }
void FrontRequests::timerCallback() {}
bool FrontRequests::answerWhenDue (Request&) { return true; }
bool FrontRequests::tryToBringForward() noexcept { return false; }
bool FrontRequests::tryIsShown() noexcept { return false; }
FrontRequests::Answer FrontRequests::ask (const juce::String&, int, int, const std::function<bool()>&)
{
    return Answer::notBroughtToFront;
}
#endif
