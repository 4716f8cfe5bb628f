/*
 * Connects the processor to the host. The constructor builds the parameter state, binds the lane
 * values, gives each lane its class-default patch and makes it visible, loads the factory kits and
 * grooves, and starts a timer. On the message thread, the timer installs finished analysis results
 * and frees loop data and sample banks that the audio thread has let go of.
 */
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "editor/ZoomableEditor.h"

#include "sound/ClassPatches.h"
#include "sound/ReleasePool.h"

namespace
{
// About thirty timer callbacks a second (1000 / 33 ≈ 30).
constexpr int kTimerIntervalMs = 33;
}

// apvts is declared before laneParameters, so it is built before bindLaneValues reads its
// parameters.
TolvoAudioProcessor::TolvoAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout()),
      laneParameters (Parameters::bindLaneValues (apvts))
{
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        engine.sources[(size_t) lane].patch.assign (Synth::classDefault ((Inst) lane));
        laneVisible[(size_t) lane] = true;
    }

    factoryKits = getFactoryKits();
    factoryGrooves = getGroovePresets();

    startTimer (kTimerIntervalMs);
}

TolvoAudioProcessor::~TolvoAudioProcessor()
{
    // The timer stops first, so no callback can install a result while the worker is being
    // cancelled and joined.
    stopTimer();
    stopAnalysisThread();
}

const juce::String TolvoAudioProcessor::getName() const { return "TOLVO"; }

void TolvoAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock);
}

void TolvoAudioProcessor::releaseResources() {}

double TolvoAudioProcessor::getTailLengthSeconds() const { return 4.0; }
bool TolvoAudioProcessor::acceptsMidi() const { return true; }
bool TolvoAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TolvoAudioProcessor::createEditor()
{
    // The zoom wrapper receives the real editor as a unique_ptr and so owns it, while the host
    // owns the returned wrapper.
    return new ZoomableEditor (*this, std::make_unique<TolvoAudioProcessorEditor> (*this));
}

bool TolvoAudioProcessor::hasEditor() const { return true; }

int TolvoAudioProcessor::getNumPrograms() { return 1; }
int TolvoAudioProcessor::getCurrentProgram() { return 0; }
void TolvoAudioProcessor::setCurrentProgram (int) {}
const juce::String TolvoAudioProcessor::getProgramName (int) { return {}; }
void TolvoAudioProcessor::changeProgramName (int, const juce::String&) {}

// Only a stereo or mono main output is accepted; any other layout is refused.
bool TolvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void TolvoAudioProcessor::timerCallback()
{
    takeOverAnalysisResult();

    // Loop data and replaced sample banks the audio thread let go of are freed here, never on the
    // audio thread.
    previewHits.collectRetired();
    previewAudio.collectRetired();
    Engine::releasePool().collect();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvoAudioProcessor();
}
