#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

// The JUCE modules the core library relies on link and run in a test binary.
TEST (Build, JuceModulesLinkAndRun)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    EXPECT_GE (formats.getNumKnownFormats(), 4);

    juce::dsp::FFT fft (10);
    std::vector<float> work (2048, 0.0f);
    work[0] = 1.0f;
    fft.performRealOnlyForwardTransform (work.data(), true);
    EXPECT_FLOAT_EQ (work[2], 1.0f);
}
