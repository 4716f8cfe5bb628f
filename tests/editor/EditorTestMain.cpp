// The editor tests run in one process under one virtual display: JUCE's GUI is initialised once, and
// a tolerant X error handler keeps the process alive where, with no window manager, the framework asks
// for window properties that do not exist.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
int logXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
    return 0;
}

struct JuceGui : ::testing::Environment
{
    void SetUp() override
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        juce::Desktop::getInstance(); // opens the display, which installs the framework's handlers
        XSetErrorHandler (logXError);
    }

    void TearDown() override { juce.reset(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceGui());
    return RUN_ALL_TESTS();
}
