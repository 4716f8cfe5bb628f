#pragma once

#include <functional>

// Turns the signals that end a program from outside (SIGTERM from a logout, a shutdown or `kill`,
// SIGINT from Ctrl+C, SIGHUP when its terminal goes away) into a call on the message thread, so the
// application ends the way its own Quit does and keeps the user's session. While an instance lives
// those signals no longer end the process at once. Each signal is caught once: a second one of the
// same kind takes the system's default action, so a shutdown that hangs can still be ended.
//
// A request whose call throws (out of memory) is made again shortly, until one gets through.
//
// One instance at a time, made and destroyed on the message thread (Linux only; elsewhere it does
// nothing). The destructor restores the handlers that were there before.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

    // False when the signals could not be caught (no pipe, or another instance lives).
    bool isCatching() const noexcept { return catching; }

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    void drainAndReport();

    std::function<void()> onQuitRequested;
    int readEnd = -1;
    bool catching = false;
};
