#pragma once

// Puts a top-level window of this process above the others on its X display, and tells whether it is
// on the screen. The framework's toFront() only asks the window manager to do it, which does nothing
// where none runs; a raise made here takes effect at once without one, and with one it is a request
// the manager weighs as well. Each call opens a connection of its own to the display the process runs
// on (Linux and BSD only; elsewhere raise does nothing and a window counts as viewable).
namespace X11Window
{
    void raise (void* nativeHandle);

    // Whether the display shows the window now: it and every window it lies in are mapped. A window
    // manager maps a window it was asked to un-minimise a moment later, and unmaps a minimised one.
    bool isViewable (void* nativeHandle);
}
