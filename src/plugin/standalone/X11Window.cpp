#include "plugin/standalone/X11Window.h"

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
 #include <X11/Xlib.h>

 #include <cstdint>

void X11Window::raise (void* nativeHandle)
{
    if (nativeHandle == nullptr)
        return;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    XRaiseWindow (display, (Window) reinterpret_cast<std::uintptr_t> (nativeHandle));
    XSync (display, False);
    XCloseDisplay (display);
}
#else
void X11Window::raise (void*) {}
#endif
