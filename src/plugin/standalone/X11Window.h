#pragma once

// Puts a top-level window of this process above the others on its X display. The framework's
// toFront() only asks the window manager to do it, which does nothing where none runs; a raise made
// here takes effect at once without one, and with one it is a request the manager weighs as well.
// Opens a connection of its own to the display the process runs on (Linux and BSD only; elsewhere it
// does nothing).
namespace X11Window
{
    void raise (void* nativeHandle);
}
