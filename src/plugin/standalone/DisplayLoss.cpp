#include "plugin/standalone/DisplayLoss.h"

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
 #include <X11/Xlib.h>

 #include <atomic>
 #include <unistd.h>

namespace
{
XIOErrorHandler previousHandler = nullptr;
std::function<void()> onLostCallback;
bool anyInstalled = false;

std::atomic<bool> entered { false };
thread_local bool savingOnThisThread = false;

int onConnectionLost (Display* display)
{
    if (entered.exchange (true))
    {
        // Entered again from the save itself: end now. From another thread: the first one is saving
        // and ends the process once it is done.
        if (savingOnThisThread)
            ::_exit (1);
        for (;;)
            ::pause();
    }

    savingOnThisThread = true;
    try
    {
        if (onLostCallback)
            onLostCallback();
    }
    catch (...) // nothing may unwind through Xlib
    {
    }

    // Whatever the handler before does (the framework's asks the message loop to stop), it does after
    // the save; Xlib would end the process as soon as it returns. Asking needs memory, which may have
    // run out: nothing may unwind through Xlib from there either.
    if (previousHandler != nullptr)
    {
        try
        {
            previousHandler (display);
        }
        catch (...)
        {
        }
    }

    ::_exit (1);
}
} // namespace

DisplayLoss::DisplayLoss (std::function<void()> onLost)
{
    if (anyInstalled)
        return;

    onLostCallback = std::move (onLost);
    previousHandler = XSetIOErrorHandler (onConnectionLost);
    anyInstalled = installed = true;
}

DisplayLoss::~DisplayLoss()
{
    if (! installed)
        return;

    XSetIOErrorHandler (previousHandler);
    previousHandler = nullptr;
    onLostCallback = nullptr;
    anyInstalled = false;
}
#else
DisplayLoss::DisplayLoss (std::function<void()>) {}
DisplayLoss::~DisplayLoss() = default;
#endif
