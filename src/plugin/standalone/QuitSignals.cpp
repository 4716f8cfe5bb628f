#include "plugin/standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <array>
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <poll.h>
 #include <unistd.h>
#endif

#if JUCE_LINUX || JUCE_BSD
namespace
{
constexpr std::array<int, 3> kCaught { SIGTERM, SIGINT, SIGHUP };

// The handler only writes one byte to the pipe: nothing else is safe inside a signal handler.
std::atomic<int> pipeWriteEnd { -1 };
std::array<struct sigaction, kCaught.size()> previousActions {};

void onSignal (int)
{
    const int savedErrno = errno;
    const int fd = pipeWriteEnd.load();
    const char byte = 1;
    if (fd >= 0)
    {
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}

bool makeNonBlocking (int fd)
{
    const int flags = ::fcntl (fd, F_GETFL);
    return flags >= 0 && ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) == 0
           && ::fcntl (fd, F_SETFD, FD_CLOEXEC) == 0;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequested (std::move (callback))
{
    int ends[2] = { -1, -1 };
    if (pipeWriteEnd.load() >= 0 || ::pipe (ends) != 0)
        return;

    // A full pipe must never block the handler; the byte already waiting is enough.
    if (! makeNonBlocking (ends[0]) || ! makeNonBlocking (ends[1]))
    {
        ::close (ends[0]);
        ::close (ends[1]);
        return;
    }

    readEnd = ends[0];
    pipeWriteEnd = ends[1];
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { drainAndReport(); }, POLLIN);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = static_cast<int> (SA_RESTART | SA_RESETHAND);
    for (size_t i = 0; i < kCaught.size(); ++i)
        ::sigaction (kCaught[i], &action, &previousActions[i]);

    catching = true;
}

QuitSignals::~QuitSignals()
{
    if (! catching)
        return;

    for (size_t i = 0; i < kCaught.size(); ++i)
        ::sigaction (kCaught[i], &previousActions[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    const int writeEnd = pipeWriteEnd.exchange (-1);
    ::close (writeEnd);
    ::close (readEnd);
}

void QuitSignals::drainAndReport()
{
    char bytes[16];
    bool signalled = false;
    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        signalled = true;

    if (! signalled || ! onQuitRequested)
        return;

    try
    {
        onQuitRequested();
    }
    catch (...)
    {
        // Out of memory, most likely: nothing may unwind into the event loop, and the request must
        // not be lost (the signal is caught only once). It is asked again shortly, by the pipe.
        ::usleep (10000);
        onSignal (0);
    }
}
#else
QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequested (std::move (callback)) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::drainAndReport() {}
#endif
