// The signals that end the Standalone app from outside reach its message thread as a request to quit,
// once each, and the handlers that were there before come back afterwards.

#include "plugin/standalone/QuitSignals.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <new>

namespace
{
void previousHandler (int) {}

// The handler the process has for a signal now.
void (*handlerOf (int signal)) (int)
{
    struct sigaction current {};
    sigaction (signal, nullptr, &current);
    return current.sa_handler;
}
} // namespace

TEST (QuitSignals, EachEndingSignalAsksToQuitOnceOnTheMessageThread)
{
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
    {
        struct sigaction before {};
        before.sa_handler = previousHandler;
        sigemptyset (&before.sa_mask);
        struct sigaction saved {};
        ASSERT_EQ (sigaction (signal, &before, &saved), 0);

        {
            int requests = 0;
            bool onMessageThread = false;
            QuitSignals signals ([&]
            {
                ++requests;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
            ASSERT_TRUE (signals.isCatching()) << signal;

            ASSERT_EQ (std::raise (signal), 0);
            EXPECT_TRUE (MessagePump::runUntil ([&] { return requests > 0; }, 10000)) << signal;
            EXPECT_EQ (requests, 1) << signal;
            EXPECT_TRUE (onMessageThread) << signal;

            // Caught once: a second one would end the process (a shutdown that hangs can still be ended).
            EXPECT_EQ (handlerOf (signal), SIG_DFL) << signal;

            QuitSignals second ([] {});
            EXPECT_FALSE (second.isCatching()) << "one instance at a time";
        }

        EXPECT_EQ (handlerOf (signal), &previousHandler) << signal;
        sigaction (signal, &saved, nullptr);
    }
}

// A request whose call throws (out of memory) unwinds nothing into the event loop and is made again
// until one gets through; then no more come.
TEST (QuitSignals, RequestThatThrowsIsMadeAgainUntilItGetsThrough)
{
    struct sigaction before {};
    before.sa_handler = previousHandler;
    sigemptyset (&before.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ (sigaction (SIGTERM, &before, &saved), 0);

    {
        int calls = 0;
        QuitSignals signals ([&]
        {
            if (++calls < 3)
                throw std::bad_alloc();
        });
        ASSERT_TRUE (signals.isCatching());

        ASSERT_EQ (std::raise (SIGTERM), 0);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return calls >= 3; }, 10000));
        MessagePump::runFor (100);
        EXPECT_EQ (calls, 3);
    }

    sigaction (SIGTERM, &saved, nullptr);
}
