// Linked into every benchmark, evaluation program and the command-line tool: they measure and run
// signal work as the plug-in runs it, with denormals flushed to zero. Set on the main thread before
// main(), so every thread the program starts inherits it.

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
const bool denormalsFlushed = []
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    return juce::FloatVectorOperations::areDenormalsDisabled();
}();
}
