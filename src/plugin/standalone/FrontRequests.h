#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// How a second start of the Standalone app asks the running one to bring its window to the front. The
// running app listens on a local socket under a name of Linux's abstract namespace (no file to write
// or to leave behind: the name goes with the process); when a process connects, it brings its window
// forward and answers once the window is shown, or that it is not once it could not be shown in time.
// Each side hears and believes only processes of its own user.
//
// Made and destroyed on the message thread, where the requests are answered (Linux only; elsewhere
// nothing listens and ask() finds no one).
class FrontRequests : private juce::Timer
{
public:
    // How long a request waits for the window to show: a window manager un-minimises a window a
    // moment after it is asked to. Well within what ask() waits.
    static constexpr int kShowWaitMs = 5000;

    // Listens under `name`. bringForward brings the window forward, and is false while there is no
    // window to bring (it is asked again until there is); isShown says whether the window is on the
    // screen now, as the display has it.
    FrontRequests (const juce::String& name, std::function<bool()> bringForward, std::function<bool()> isShown,
                   int showWaitMs = kShowWaitMs);
    ~FrontRequests() override;

    // False when the name could not be taken (another process listens under it).
    bool isListening() const noexcept { return listening >= 0; }

    enum class Answer
    {
        broughtToFront,
        notBroughtToFront, // or no answer in time
        tookOver           // takeOver() succeeded while waiting
    };

    // From another process: asks the one listening under `name`. It waits at most listenMs for a process
    // to listen: an app that took the settings' lock an instant ago may not listen yet, and one that is
    // ending listens no more and closes what it had not answered, but holds the lock until its last save
    // is done. Once one listens, it waits at most answerMs more for its answer: an app that has just
    // started answers once its window is built and shown, which takes long on a busy machine. All the
    // while, takeOver() is tried now and then (it takes the lock); once it succeeds, the wait ends.
    static Answer ask (const juce::String& name, int listenMs, int answerMs, const std::function<bool()>& takeOver = {});

    FrontRequests (const FrontRequests&) = delete;
    FrontRequests& operator= (const FrontRequests&) = delete;

private:
    struct Request
    {
        int connection;
        juce::uint32 deadline;
        bool broughtForward;
    };

    void acceptAll() noexcept;
    void timerCallback() override;
    bool answerWhenDue (Request&);
    bool keepWaiting (const Request&) noexcept;
    bool tryToBringForward() noexcept;
    bool tryIsShown() noexcept;

    std::function<bool()> bringForward;
    std::function<bool()> isShown;
    const int showWaitMs;
    int listening = -1;
    std::vector<Request> pending;
};
