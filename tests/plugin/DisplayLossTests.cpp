// When the connection to the display is lost, the Standalone app saves once, hands over to the handler
// that was there before and ends the process with status 1, as Xlib would; entered again while saving,
// the handler ends the process at once. Each lost connection is played out in a child process (the
// handler ends its process); no display is needed, as the handler makes no X call.

#include "plugin/standalone/DisplayLoss.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
int previousHandler (Display*)
{
    std::fputs ("previous handler\n", stderr);
    return 0;
}

// The I/O error handler Xlib has now.
XIOErrorHandler currentHandler()
{
    const auto handler = XSetIOErrorHandler (nullptr);
    XSetIOErrorHandler (handler);
    return handler;
}

// Each case builds its handlers afresh in a child process of its own, not in a copy of this one.
class DisplayLossTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET (death_test_style, "threadsafe");
        before = XSetIOErrorHandler (previousHandler);
    }

    void TearDown() override { XSetIOErrorHandler (before); }

    XIOErrorHandler before = nullptr;
};
} // namespace

TEST_F (DisplayLossTest, SavesThenHandsOverThenEndsAsXlibWould)
{
    DisplayLoss loss ([] { std::fputs ("saved\n", stderr); });
    const auto handler = currentHandler();
    ASSERT_NE (handler, &previousHandler);

    EXPECT_EXIT (handler (nullptr), testing::ExitedWithCode (1), "^saved\nprevious handler\n$");
}

TEST_F (DisplayLossTest, EnteredAgainWhileSavingEndsAtOnce)
{
    DisplayLoss loss ([]
    {
        std::fputs ("saving\n", stderr);
        currentHandler() (nullptr); // the save finds the connection gone once more
        std::fputs ("saved again\n", stderr);
    });

    EXPECT_EXIT (currentHandler() (nullptr), testing::ExitedWithCode (1), "^saving\n$");
}

TEST_F (DisplayLossTest, OneAtATimeAndThePreviousHandlerComesBack)
{
    {
        DisplayLoss first ([] {});
        const auto installed = currentHandler();
        ASSERT_NE (installed, &previousHandler);

        DisplayLoss second ([] {});
        EXPECT_EQ (currentHandler(), installed);
    }
    EXPECT_EQ (currentHandler(), &previousHandler);
}
