// The editor tests run in one process under one virtual display: JUCE's GUI is initialised once, and
// a tolerant X error handler keeps the process alive where, with no window manager, the framework asks
// for window properties that do not exist.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "support/TolerantXErrors.h"

namespace
{
struct JuceGui : ::testing::Environment
{
    void SetUp() override
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        juce::Desktop::getInstance(); // opens the display, which installs the framework's handlers
        TolerantXErrors::install();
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
