// One Standalone app per settings file: the lock beside the file is held by one process at a time,
// released whatever ends its holder (SIGKILL included), and a second start that finds it held writes
// nothing. The running app answers a second start's request to bring its window to the front.

#include "plugin/standalone/FrontRequests.h"
#include "plugin/standalone/SettingsLock.h"

#include "../core/TestAudioFiles.h"
#include "FileFaults.h"
#include "support/CountingAllocator.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TEST (SettingsLock, OneHolderAtATimeAndAKilledHolderBlocksNoOne)
{
    TestAudio::ScratchDir dir;
    const auto settings = dir.file ("config/TOLVO.settings"); // the folder is made for the lock

    auto first = std::make_unique<SettingsLock> (settings);
    ASSERT_EQ (first->tryToHold(), SettingsLock::Outcome::held) << first->failure();
    EXPECT_EQ (first->getFile(), dir.file ("config/TOLVO.settings.lock"));
    EXPECT_EQ (first->tryToHold(), SettingsLock::Outcome::held);

    SettingsLock second (settings);
    const auto before = FileFaults::namesIn (dir.file ("config"));
    EXPECT_EQ (second.tryToHold(), SettingsLock::Outcome::heldElsewhere);
    EXPECT_EQ (second.identity(), first->identity());
    EXPECT_FALSE (second.identity().isEmpty());
    EXPECT_EQ (FileFaults::namesIn (dir.file ("config")), before) << "a second start writes nothing";
    EXPECT_EQ (first->getFile().getSize(), 0);

    first = nullptr;
    EXPECT_EQ (second.tryToHold(), SettingsLock::Outcome::held);

    // A holder that is killed outright: another process, which takes the lock and waits.
    const auto lockFile = dir.file ("other/TOLVO.settings.lock");
    ASSERT_TRUE (lockFile.create());
    const auto* path = lockFile.getFullPathName().toRawUTF8();
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE (holder, 0);
    if (holder == 0)
    {
        const int fd = ::open (path, O_RDWR);
        if (fd < 0 || ::flock (fd, LOCK_EX) != 0 || ::write (ready[1], "x", 1) != 1)
            ::_exit (1);
        for (;;)
            ::pause();
    }
    ::close (ready[1]);
    char byte = 0;
    ASSERT_EQ (::read (ready[0], &byte, 1), 1);
    SettingsLock third (dir.file ("other/TOLVO.settings"));
    EXPECT_EQ (third.tryToHold(), SettingsLock::Outcome::heldElsewhere);
    ::kill (holder, SIGKILL);
    ::waitpid (holder, nullptr, 0);
    ::close (ready[0]);
    EXPECT_EQ (third.tryToHold(), SettingsLock::Outcome::held);

    // No folder can be made where a plain file stands: no lock, and the system's reason.
    ASSERT_TRUE (dir.file ("plain").replaceWithText ("not a folder"));
    SettingsLock blocked (dir.file ("plain/TOLVO.settings"));
    EXPECT_EQ (blocked.tryToHold(), SettingsLock::Outcome::unavailable);
    EXPECT_EQ (blocked.failure(), std::strerror (ENOTDIR));
    EXPECT_TRUE (blocked.identity().isEmpty());
}

namespace
{
juce::String freshName() { return "TOLVO test " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()); }

// Asks from another thread, as another process would, while this one runs the message loop; 1 for
// "brought to the front", 0 for not.
int askWhilePumping (const juce::String& name)
{
    std::atomic<int> answer { -1 };
    std::thread asker ([&] { answer = FrontRequests::ask (name, 60000, 60000) == FrontRequests::Answer::broughtToFront ? 1 : 0; });
    MessagePump::runUntil ([&] { return answer >= 0; }, 20000);
    asker.join();
    return answer.load();
}

// Whether the thread sleeps (its state in /proc is S).
bool sleeps (pid_t thread)
{
    std::ifstream stat ("/proc/self/task/" + std::to_string (thread) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto end = line.rfind (')'); // after the thread's name, which may hold spaces
    return end != std::string::npos && line.compare (end, 3, ") S") == 0;
}
} // namespace

// A request is answered on the message thread, once the window is shown: at once, or a moment after it
// was brought forward (as a window manager un-minimises a window), or once there is a window to bring
// (asked before it was built); and no, once the window did not show in the listener's time. Another
// listener under the name cannot listen.
TEST (FrontRequests, TheRunningAppAnswersOnceItsWindowIsShown)
{
    const struct
    {
        const char* what;
        int looksUntilShown;  // the window shows at this look (0: never)
        int triesUntilWindow; // bringing it forward works from this try on
        bool answer;
    } cases[] {
        { "shown at once", 1, 1, true },
        { "shown a moment after it was brought forward", 4, 1, true },
        { "no window yet when asked", 1, 3, true },
        { "never shown", 0, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto name = freshName();
        int tries = 0, looks = 0, broughtForward = 0;
        bool onMessageThread = true;
        const auto onThisThread = [&] { onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread(); };
        FrontRequests listener (
            name,
            [&]
            {
                onThisThread();
                if (++tries < c.triesUntilWindow)
                    return false;
                ++broughtForward;
                return true;
            },
            [&]
            {
                onThisThread();
                return broughtForward > 0 && ++looks == c.looksUntilShown;
            },
            300);
        ASSERT_TRUE (listener.isListening());
        EXPECT_FALSE (FrontRequests (name, [] { return true; }, [] { return true; }).isListening());

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ (askWhilePumping (name), c.answer ? 1 : 0);
        EXPECT_EQ (broughtForward, 1);
        EXPECT_TRUE (onMessageThread);
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (30)) << "answered by the listener, not the asker's bound";
    }
}

// A second start of the same instant can find the settings' lock taken by an app that does not listen
// yet: it waits for it to listen and is answered, and gives up only once its time is out.
TEST (FrontRequests, ASecondStartWaitsForTheRunningAppToListen)
{
    const auto name = freshName();

    std::atomic<pid_t> askerThread { 0 };
    std::atomic<int> answer { -1 };
    std::thread asker ([&]
    {
        askerThread = ::gettid();
        answer = FrontRequests::ask (name, 60000, 60000) == FrontRequests::Answer::broughtToFront ? 1 : 0;
    });
    // Refused once and waiting to try again (or, given up).
    MessagePump::runUntil ([&] { return answer >= 0 || (askerThread != 0 && sleeps (askerThread)); }, 20000);
    {
        FrontRequests listener (name, [] { return true; }, [] { return true; });
        ASSERT_TRUE (listener.isListening());
        MessagePump::runUntil ([&] { return answer >= 0; }, 20000);
    }
    asker.join();
    EXPECT_EQ (answer, 1);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (FrontRequests::ask (name + " none", 300, 60000), FrontRequests::Answer::notBroughtToFront);
    EXPECT_GE (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count(), 300);
}

// Once the running app listens, its answer is waited for past the time a second start gives it to
// listen: an app that has just started answers once its window is built and shown, which takes long on a
// busy machine.
TEST (FrontRequests, AnAnswerIsWaitedForPastTheTimeToListen)
{
    const auto name = freshName();
    const auto shownAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (400);
    FrontRequests listener (name, [] { return true; }, [&] { return std::chrono::steady_clock::now() >= shownAt; }, 600000);
    ASSERT_TRUE (listener.isListening());

    std::atomic<int> answer { -1 };
    std::thread asker ([&] { answer = (int) FrontRequests::ask (name, 100, 600000); });
    MessagePump::runUntil ([&] { return answer >= 0; }, 20000);
    asker.join();
    EXPECT_EQ (answer, (int) FrontRequests::Answer::broughtToFront);
}

// Memory runs out as a request is about to wait for the window: it is told no at once, nothing escapes
// into the event loop, and the next request is answered as usual.
TEST (FrontRequests, ARequestWithoutMemoryToWaitIsToldNo)
{
    const auto name = freshName();
    bool refuse = true, shown = false;
    FrontRequests listener (
        name,
        [&]
        {
            CountingAllocator::refuseNext = refuse; // the request's place among those waiting
            refuse = false;
            return true;
        },
        [&] { return shown; });
    ASSERT_TRUE (listener.isListening());

    EXPECT_EQ (askWhilePumping (name), 0);
    EXPECT_FALSE (CountingAllocator::refuseNext) << "nothing allocated on the way";
    CountingAllocator::refuseNext = false;
    shown = true;
    EXPECT_EQ (askWhilePumping (name), 1);
}

// A second start made while the running app ends: that app listens no more, or closes a request it had
// not answered, and holds the settings' lock until its last save is done. The second start keeps
// trying the lock, and starts on its own once it has it.
TEST (FrontRequests, ASecondStartTakesOverOnceTheEndingAppLetsGo)
{
    for (const bool answeredNothing : { false, true })
    {
        SCOPED_TRACE (answeredNothing ? "a request left without an answer" : "no longer listening");
        const auto name = freshName();
        auto listener = answeredNothing ? std::make_unique<FrontRequests> (name, [] { return true; }, [] { return false; }, 600000) : nullptr;
        std::atomic<int> tries { 0 };
        std::atomic<bool> lockFree { false };
        std::atomic<int> answer { -1 };
        std::thread asker ([&] { answer = (int) FrontRequests::ask (name, 600000, 600000, [&] { ++tries; return lockFree.load(); }); });

        // Tried the lock a few times while it waits, then the ending app lets go of everything.
        MessagePump::runUntil ([&] { return tries >= 3 || answer >= 0; }, 20000);
        EXPECT_EQ (answer, -1);
        listener = nullptr;
        lockFree = true;
        MessagePump::runUntil ([&] { return answer >= 0; }, 20000);
        asker.join();
        EXPECT_EQ (answer, (int) FrontRequests::Answer::tookOver);
    }
}
