/*
 * Blocks the calling thread, polling every 10 ms, until the file named by the environment variable
 * exists.
 */
#include "plugin/standalone/TestHold.h"

#include <juce_core/juce_core.h>

void TestHold::beforeListening()
{
    const auto release = juce::SystemStats::getEnvironmentVariable ("TOLVO_TEST_HOLD_BEFORE_LISTENING", {});
    if (release.isEmpty())
        return;
    while (! juce::File (release).exists())
        juce::Thread::sleep (10);
}
