#pragma once

#include <functional>

// Gives the application one last call when its connection to the X display is lost: the display
// server ending (many desktops end it at logout before any signal reaches the program) makes Xlib
// call its I/O error handler and then end the process, with no way back to the message loop. While
// an instance lives, that handler first calls onLost, then hands over to the handler that was there
// before and ends the process with status 1, as Xlib would, but with _exit: other threads still run
// and the windows can no longer be destroyed, so exit handlers and static destructors are skipped.
//
// onLost runs inside Xlib, on the thread whose X call found the connection gone (the message
// thread): it must make no X call and touch no window or the display, only save what is already
// known. It runs once: the handler entered again, from onLost itself or from another thread while
// onLost runs, ends the process without saving twice.
//
// Make it once the first window exists (the framework installs its own handler when it connects to
// the display) and destroy it on the message thread; the destructor puts the previous handler back.
// One instance at a time (Linux only; elsewhere it does nothing).
class DisplayLoss
{
public:
    explicit DisplayLoss (std::function<void()> onLost);
    ~DisplayLoss();

    DisplayLoss (const DisplayLoss&) = delete;
    DisplayLoss& operator= (const DisplayLoss&) = delete;

private:
    bool installed = false;
};
