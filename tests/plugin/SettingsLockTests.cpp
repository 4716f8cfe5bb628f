// One Standalone app per settings file: the lock beside the file is held by one process at a time,
// released whatever ends its holder (SIGKILL included), and a second start that finds it held writes
// nothing. The running app answers a second start's request to bring its window to the front.

#include "plugin/standalone/FrontRequests.h"
#include "plugin/standalone/SettingsLock.h"

#include "../core/TestAudioFiles.h"
#include "FileFaults.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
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

// A request is answered on the message thread with what bringing the window forward gave; with no
// one listening, or another listening under the name already, the answer is no, at once.
TEST (FrontRequests, TheRunningAppAnswersWhetherItsWindowIsInFront)
{
    const auto name = "TOLVO test " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    bool shown = true;
    int requests = 0;
    bool onMessageThread = false;
    FrontRequests listener (name, [&]
    {
        ++requests;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        return shown;
    });
    ASSERT_TRUE (listener.isListening());
    EXPECT_FALSE (FrontRequests (name, [] { return true; }).isListening());

    // Asked from another thread, as another process would, while this one runs the message loop.
    const auto ask = [&name]
    {
        std::atomic<int> answer { -1 };
        std::thread asker ([&] { answer = FrontRequests::ask (name, 60000) ? 1 : 0; });
        MessagePump::runUntil ([&] { return answer >= 0; }, 10000);
        asker.join();
        return answer.load();
    };
    EXPECT_EQ (ask(), 1);
    EXPECT_EQ (requests, 1);
    EXPECT_TRUE (onMessageThread);
    shown = false;
    EXPECT_EQ (ask(), 0);
    EXPECT_EQ (requests, 2);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (FrontRequests::ask (name + " none", 60000));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (10));
}
