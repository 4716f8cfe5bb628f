#pragma once

// Without a window manager JUCE asks the X server for window properties that do not exist; Xlib's
// default error handler then ends the process. Tests that open real windows install this one, which
// logs the error and goes on. The handler is process-wide and every JUCE copy in the process (a
// hosted plug-in has its own) may put back the one it found, so callers install it after such code.

#include <X11/Xlib.h>

#include <cstdio>

namespace TolerantXErrors
{
inline int logAndContinue (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
    return 0;
}

inline void install()
{
    XSetErrorHandler (logAndContinue);
}
} // namespace TolerantXErrors
