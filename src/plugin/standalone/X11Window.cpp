/*
 * Implements the X11 raise and the viewability check by opening a short-lived display connection
 * for each call and treating the native handle as an X window id. On other platforms both become
 * fixed stubs.
 */
#include "plugin/standalone/X11Window.h"

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
 #include <X11/Xlib.h>

 #include <cstdint>

namespace
{
// The native handle carries the X window id as a pointer-sized integer.
Window windowOf (void* nativeHandle) { return (Window) reinterpret_cast<std::uintptr_t> (nativeHandle); }
} // namespace

void X11Window::raise (void* nativeHandle)
{
    if (nativeHandle == nullptr)
        return;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    XRaiseWindow (display, windowOf (nativeHandle));
    // XSync waits until the server has processed the raise, so the raise has taken effect by the
    // time this returns.
    XSync (display, False);
    XCloseDisplay (display);
}

bool X11Window::isViewable (void* nativeHandle)
{
    if (nativeHandle == nullptr)
        return false;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XWindowAttributes attributes {};
    // A failed attribute query counts as not viewable.
    const bool viewable = XGetWindowAttributes (display, windowOf (nativeHandle), &attributes) != 0
                          && attributes.map_state == IsViewable;
    XCloseDisplay (display);
    return viewable;
}
#else
void X11Window::raise (void*) {}
bool X11Window::isViewable (void*) { return true; }
#endif
