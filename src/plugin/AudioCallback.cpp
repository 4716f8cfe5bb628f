#include "plugin/PluginProcessor.h"

void TolvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    // The host parameters are the authority for the per-lane settings: they go into the engine first.
    for (int lane = 0; lane < kNumInst; ++lane)
        Parameters::copyIntoSource (laneParameters, lane, engine.sources[(size_t) lane]);
}
