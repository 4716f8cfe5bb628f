#include "plugin/PluginProcessor.h"

#include "plugin/StateXml.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/Dsp.h"
#include "analysis/MemoryHeadroom.h"
#include "sound/SampleBank.h"

#include <cmath>

// The state block: the framework's binary XML wrapper around a TolvoState document.
//
// A host may call both state calls on any thread: until a host run loop attaches, JUCE runs the
// plug-in's message loop (and the processor's timer) on a thread of its own, and some hosts save
// on a background thread while their interface thread waits for it. So the state calls never wait
// for the message thread: they hold stateLock, briefly, against the timer and the editor, do
// their file work before taking it, and post their notification to the message thread.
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

const char* const kStoppedByRestoreText = "Analysis cancelled: the host loaded a saved state";

// Whether a restored loop may keep its audio: what it will hold (its own copy of the decoded audio and
// the mono audio at the analysis rate) must still leave the interface the memory an analysis leaves
// it. A session is restored before its window first draws, and the framework cannot survive failing
// to draw.
bool leavesRoomToDraw (const Engine::SampleData& sample)
{
    const auto frames = (std::size_t) sample.buffer.getNumSamples();
    const auto monoFrames = (std::size_t) std::ceil ((double) frames * Dsp::kAnalysisRate / sample.sampleRate);
    const auto kept = sizeof (float) * ((std::size_t) sample.buffer.getNumChannels() * frames + monoFrames);
    return MemoryHeadroom::hasRoomFor (kept + MemoryHeadroom::kLeftToOthers);
}
} // namespace

// The saved loop's audio, decoded before stateLock is taken.
struct TolvoAudioProcessor::SourceAudio
{
    bool loaded = false; // false when the file is missing, unusable or unreadable
    juce::File file;
    juce::String failure; // why an audio file that is there did not decode
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    std::vector<float> mono; // as an analysis keeps it
};

void TolvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (kStateTag);
    {
        const juce::ScopedLock lock (stateLock);

        if (auto params = apvts.copyState().createXml())
            root.addChildElement (params.release());

        root.addChildElement (engineStateToXml().release());
        root.addChildElement (StateXml::quantizeToXml (exportOptions, autoQuantize).release());
        root.addChildElement (StateXml::lanesToXml (laneVisible).release());
        root.addChildElement (StateXml::hitsToXml (analysisResult, sourceFile).release());
    }

    copyXmlToBinary (root, destData);
}

void TolvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Refused blocks (short, wrong magic, empty or malformed text) change nothing and tell nobody.
    const auto root = StateXml::parseStateBlock (data, sizeInBytes);
    if (root == nullptr)
        return;

    const auto* hits = StateXml::findChild (*root, "Hits");
    SourceAudio source;
    bool analysisStopped = false;
    if (hits != nullptr)
    {
        source.file = StateXml::usableSourceFile (StateXml::savedSourcePath (*hits));
        if (source.file != juce::File())
        {
            try
            {
                const auto decoded = Engine::decodeSampleFile (source.file);
                source.failure = decoded.error;
                if (const auto& sample = decoded.data)
                {
                    if (! leavesRoomToDraw (*sample))
                        throw std::bad_alloc(); // it does not fit beside the interface
                    source.buffer = sample->buffer;
                    source.sampleRate = sample->sampleRate;
                    source.mono = Analysis::loopAudio (sample->buffer, sample->sampleRate);
                    source.loaded = true;
                }
            }
            catch (const std::bad_alloc&)
            {
                // The hits come back without their audio, as when the file cannot be read.
                source.buffer = {};
                source.mono = {};
                source.failure = Engine::kOutOfMemory;
            }
        }

        // A running analysis would install its result over the restored hits when it ends: it is
        // stopped here (within milliseconds), and a finished one is dropped below; the user is told.
        analysisStopped = analysing.load();
        stopAnalysisThread();
    }

    {
        const juce::ScopedLock lock (stateLock);

        if (const auto* params = StateXml::findChild (*root, apvts.state.getType().toString().toRawUTF8()))
            apvts.replaceState (saneParameterTree (*params, apvts));

        // After the parameter tree, so that the lanes' parameters end up with the engine's values.
        if (const auto* engineXml = StateXml::findChild (*root, "TolvoEngine"))
            engineStateFromXml (*engineXml);

        if (const auto* quantize = StateXml::findChild (*root, "Quantize"))
            StateXml::applyQuantizeXml (*quantize, exportOptions, autoQuantize);

        if (const auto* lanes = StateXml::findChild (*root, "Lanes"))
            laneVisible = StateXml::readLanes (*lanes);

        if (hits != nullptr)
            restoreLoop (*hits, source, analysisStopped);

        viewZoom = 1.0;
        viewStart = 0.0;
        refreshPreviewAudio();
        refreshPreviewHits();
    }

    notifyListeners();
}

void TolvoAudioProcessor::restoreLoop (const juce::XmlElement& hits, SourceAudio& source, bool analysisStopped)
{
    const bool resultDropped = dropPendingResult();

    auto restored = StateXml::readHits (hits, nextHitId);
    analysisResult = std::move (restored.result);
    sourceFile = juce::File::isAbsolutePath (restored.sourcePath) ? juce::File (restored.sourcePath) : juce::File();

    clearLoadNotes();
    if (analysisStopped || resultDropped)
        reportAnalysisFailure (kStoppedByRestoreText);

    if (! source.loaded)
    {
        if (source.failure.isNotEmpty())
            reportLoadFailure (source.file, source.failure); // the hits stay, without audio
        return;
    }

    analysisInput.mix = std::move (source.buffer);
    analysisInput.sampleRate = source.sampleRate;
    analysisInput.stems.clear();
    inputFile = sourceFile;
    analysisResult.monoAudio = std::move (source.mono);
}

std::unique_ptr<juce::XmlElement> TolvoAudioProcessor::engineStateToXml() const
{
    // A kit saved while a host restores a state holds either kit, never half of each.
    const juce::ScopedLock lock (stateLock);
    return StateXml::engineToXml (engine.sources, laneParameters, noteMap);
}

void TolvoAudioProcessor::engineStateFromXml (const juce::XmlElement& xml)
{
    // A kit chosen in the editor and a restore on a host thread are applied one after the other.
    const juce::ScopedLock lock (stateLock);
    const auto applied = StateXml::applyEngineXml (xml, engine.sources, noteMap);

    for (int lane = 0; lane < kNumInst; ++lane)
        if (applied.lanes.test ((size_t) lane))
            setLaneParameters ((Inst) lane, applied.settings[(size_t) lane]);
}
