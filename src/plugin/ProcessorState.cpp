#include "plugin/PluginProcessor.h"

#include "plugin/StateXml.h"
#include "analysis/Dsp.h"
#include "sound/SampleBank.h"

#include <cmath>

// The state block: the framework's binary XML wrapper around a TolvoState document.
//
// Both state calls take the message-manager lock. Until a host run loop attaches, JUCE runs the
// plug-in's message loop, and with it the processor's timer, on a thread of its own, while the host
// calls these from its thread: without the lock a restore could interleave with the timer taking
// over an analysis result or freeing retired snapshots.
namespace
{
const char* const kStateTag = "TolvoState";

// The editor's window zoom, stored in the parameter tree; the window opens between these.
const juce::Identifier kUiScale { "uiScale" };
constexpr int kMinUiScale = 40;
constexpr int kMaxUiScale = 200;

// The parameter tree of a saved state with every value made usable: a value that is not a finite
// number becomes the parameter's default and the others are limited to the parameter's range, so
// no restored parameter can carry a NaN to the audio thread.
juce::ValueTree saneParameterTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts)
{
    auto tree = juce::ValueTree::fromXml (xml);

    if (tree.getType() != apvts.state.getType())
    {
        juce::ValueTree renamed (apvts.state.getType());
        renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
        tree = renamed;
    }

    if (tree.hasProperty (kUiScale))
    {
        const double scale = tree.getProperty (kUiScale);
        if (std::isfinite (scale) && scale > 0.0)
            tree.setProperty (kUiScale, juce::jlimit (kMinUiScale, kMaxUiScale, (int) std::lround (scale)), nullptr);
        else
            tree.removeProperty (kUiScale, nullptr);
    }

    for (auto child : tree)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (child.getProperty ("id").toString()));
        if (param == nullptr || ! child.hasProperty ("value"))
            continue;

        const auto& range = param->getNormalisableRange();
        const double value = child.getProperty ("value");
        const double sane = std::isfinite (value) ? juce::jlimit ((double) range.start, (double) range.end, value)
                                                  : (double) param->convertFrom0to1 (param->getDefaultValue());
        child.setProperty ("value", sane, nullptr);
    }

    return tree;
}

std::vector<float> monoAt44k (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    auto mono = Dsp::toMono (buffer);

    if (std::abs (sampleRate - 44100.0) <= 0.5)
        return mono;

    return Dsp::resample (mono.data(), (int) mono.size(), sampleRate, 44100.0);
}
} // namespace

void TolvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::MessageManagerLock lock;

    juce::XmlElement root (kStateTag);

    if (auto params = apvts.copyState().createXml())
        root.addChildElement (params.release());

    root.addChildElement (engineStateToXml().release());
    root.addChildElement (StateXml::quantizeToXml (exportOptions, autoQuantize).release());
    root.addChildElement (StateXml::lanesToXml (laneVisible).release());
    root.addChildElement (StateXml::hitsToXml (analysisResult, sourceFile).release());

    copyXmlToBinary (root, destData);
}

void TolvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Refused blocks (short, wrong magic, empty or malformed text) change nothing and tell nobody.
    const auto root = StateXml::parseStateBlock (data, sizeInBytes);
    if (root == nullptr)
        return;

    const juce::MessageManagerLock lock;

    if (const auto* params = StateXml::findChild (*root, apvts.state.getType().toString().toRawUTF8()))
        apvts.replaceState (saneParameterTree (*params, apvts));

    // After the parameter tree, so that the lanes' parameters end up with the engine's values.
    if (const auto* engineXml = StateXml::findChild (*root, "TolvoEngine"))
        engineStateFromXml (*engineXml);

    if (const auto* quantize = StateXml::findChild (*root, "Quantize"))
        StateXml::applyQuantizeXml (*quantize, exportOptions, autoQuantize);

    if (const auto* lanes = StateXml::findChild (*root, "Lanes"))
        laneVisible = StateXml::readLanes (*lanes);

    if (const auto* hits = StateXml::findChild (*root, "Hits"))
        restoreLoop (*hits);

    viewZoom = 1.0;
    viewStart = 0.0;
    refreshPreviewAudio();
    refreshPreviewHits();
    notifyListeners();
}

void TolvoAudioProcessor::restoreLoop (const juce::XmlElement& hits)
{
    // A running analysis would install its result over the restored hits when it ends, and a
    // finished one may still wait for the timer: stop the one and drop the other.
    stopAnalysisThread();
    analysing = false;
    resultReady = false;
    pendingResult = Analysis::Result();

    auto restored = StateXml::readHits (hits, nextHitId);
    analysisResult = std::move (restored.result);
    sourceFile = juce::File::isAbsolutePath (restored.sourcePath) ? juce::File (restored.sourcePath) : juce::File();

    const auto file = StateXml::usableSourceFile (restored.sourcePath);
    if (file == juce::File())
        return;

    const auto sample = Engine::loadSampleFile (file);
    if (sample == nullptr || sample->buffer.getNumSamples() == 0)
        return;

    analysisInput.mix = sample->buffer;
    analysisInput.sampleRate = sample->sampleRate;
    analysisInput.stems.clear();
    analysisResult.monoAudio = monoAt44k (sample->buffer, sample->sampleRate);
}

std::unique_ptr<juce::XmlElement> TolvoAudioProcessor::engineStateToXml() const
{
    return StateXml::engineToXml (engine.sources, laneParameters, noteMap);
}

void TolvoAudioProcessor::engineStateFromXml (const juce::XmlElement& xml)
{
    const auto applied = StateXml::applyEngineXml (xml, engine.sources, noteMap);

    for (int lane = 0; lane < kNumInst; ++lane)
        if (applied.lanes.test ((size_t) lane))
            setLaneParameters ((Inst) lane, applied.settings[(size_t) lane]);
}
