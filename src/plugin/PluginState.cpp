#include "plugin/PluginProcessor.h"

namespace
{
const juce::Identifier kStateTag { "TolvoState" };
}

// The state block: the framework's binary XML wrapper around a TolvoState document whose first child
// is the parameter tree.
void TolvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (kStateTag);

    if (auto params = apvts.copyState().createXml())
        root.addChildElement (params.release());

    copyXmlToBinary (root, destData);
}

void TolvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto root = getXmlFromBinary (data, sizeInBytes);

    if (root == nullptr || ! root->hasTagName (kStateTag))
        return;

    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        {
            apvts.replaceState (juce::ValueTree::fromXml (*child));
            return;
        }
    }
}
