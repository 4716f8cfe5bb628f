#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// How a second start of the Standalone app asks the running one to bring its window to the front. The
// running app listens on a local socket under a name of Linux's abstract namespace (no file to write
// or to leave behind: the name goes with the process); when a process connects, it brings its window
// forward and answers whether the window is shown. Each side hears and believes only processes of
// its own user.
//
// Made and destroyed on the message thread, where the requests are answered (Linux only; elsewhere
// nothing listens and ask() finds no one).
class FrontRequests
{
public:
    // Listens under `name`; bringToFront brings the window forward and says whether it is shown.
    FrontRequests (const juce::String& name, std::function<bool()> bringToFront);
    ~FrontRequests();

    // False when the name could not be taken (another process listens under it).
    bool isListening() const noexcept { return listening >= 0; }

    // From another process: asks the one listening under `name` and waits at most timeoutMs for its
    // answer. True when it brought its window to the front.
    static bool ask (const juce::String& name, int timeoutMs);

    FrontRequests (const FrontRequests&) = delete;
    FrontRequests& operator= (const FrontRequests&) = delete;

private:
    void answerAll();

    std::function<bool()> bringToFront;
    int listening = -1;
};
