/*
 * Checks that each lane's engine settings and the host parameters agree. A fresh processor starts
 * every lane from its class default patch and from the parameter defaults. Settings pushed from
 * the engine into the parameters notify the host and survive the next processBlock, which copies
 * the parameters back into the engine. Without a push, the parameters win. HostSpy records the
 * parameter indices a listener hears about, and runOneBlock drives the one block that does the
 * copy back.
 */
#include "plugin/PluginProcessor.h"
#include "sound/ClassPatches.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Parameter indices the host was told about.
struct HostSpy : juce::AudioProcessorListener
{
    // A set, so an index the host hears about more than once still counts once; the test below
    // expects a count of exactly one per lane parameter.
    std::set<int> changed;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

// One silent stereo block with no MIDI is enough to make the processor copy its parameters into
// the engine.
void runOneBlock (TolvoAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

float rawValue (TolvoAudioProcessor& processor, Inst lane, const char* suffix)
{
    // Reads the atomic raw value in the parameter's own units, such as dB for gain, not the
    // normalised 0..1 value.
    return processor.apvts.getRawParameterValue (ParamIDs::slotId (lane, suffix))->load();
}
} // namespace

TEST (ProcessorEngine, EveryLaneStartsFromItsDefaultPatch)
{
    TolvoAudioProcessor processor;

    // The streamed lane key names the lane whose patch differs.
    for (int lane = 0; lane < kNumInst; ++lane)
        EXPECT_TRUE (processor.engine.sources[(size_t) lane].patch.snapshot() == Synth::classDefault ((Inst) lane))
            << kTable[(size_t) lane].key;

    // The engine's other settings already equal the parameter defaults.
    for (int lane = 0; lane < kNumInst; ++lane)
        for (int k = 0; k < Parameters::kNumLaneParams; ++k)
            EXPECT_FLOAT_EQ (Parameters::engineValue (processor.engine.sources[(size_t) lane], (Parameters::LaneParam) k),
                             Parameters::kLane[(size_t) k].def);
}

// Settings written into the engine and pushed to the parameters are still there after the next
// block copies the parameters back into the engine; values between steps snap to the interval.
TEST (ProcessorEngine, PushedSettingsSurviveTheNextBlock)
{
    TolvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    HostSpy host;
    processor.addListener (&host);

    auto& source = processor.engine.sources[tomH];
    source.mode = Engine::modeHybrid;
    source.mute = true;
    source.solo = true;
    source.gainDb = 1.234f;
    source.pan = -0.456f;
    source.velSense = 0.3f;
    source.hybSynth = 0.25f;
    source.hybSample = 0.9f;
    // The push that turns the engine values written above into parameter values and host
    // notifications.
    processor.syncApvtsFromEngineSlot (tomH);

    auto* mode = processor.apvts.getParameter (ParamIDs::slotId (tomH, "mode"));
    // Raw mode 2 (Hybrid) is the top of the 0..2 choice range, so its normalised value is 1.0.
    EXPECT_FLOAT_EQ (mode->getValue(), 1.0f);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Hybrid");
    EXPECT_EQ (processor.apvts.getParameter (ParamIDs::slotId (tomH, "mute"))->getCurrentValueAsText(), "On");
    // Gain and pan snap to their intervals on the way in: 1.234 becomes 1.2 and -0.456 becomes
    // -0.46.
    EXPECT_NEAR (rawValue (processor, tomH, "gain"), 1.2f, 1.0e-5f);
    EXPECT_NEAR (rawValue (processor, tomH, "pan"), -0.46f, 1.0e-5f);

    for (int k = 0; k < Parameters::kNumLaneParams; ++k)
        EXPECT_EQ (host.changed.count (Parameters::hostIndex (tomH, (Parameters::LaneParam) k)), 1u) << k;

    runOneBlock (processor);

    EXPECT_EQ (source.mode.load(), Engine::modeHybrid);
    EXPECT_TRUE (source.mute.load());
    EXPECT_TRUE (source.solo.load());
    // Exact equality with the raw parameter shows that the engine now holds the snapped value, not
    // the 1.234 written before the push.
    EXPECT_FLOAT_EQ (source.gainDb.load(), rawValue (processor, tomH, "gain"));
    EXPECT_NEAR (source.gainDb.load(), 1.2f, 1.0e-5f);
    EXPECT_NEAR (source.pan.load(), -0.46f, 1.0e-5f);
    EXPECT_NEAR (source.velSense.load(), 0.3f, 1.0e-6f);
    EXPECT_NEAR (source.hybSynth.load(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (source.hybSample.load(), 0.9f, 1.0e-6f);

    // Other lanes keep the defaults.
    EXPECT_EQ (processor.engine.sources[tomM].mode.load(), Engine::modeSynth);
    EXPECT_FALSE (processor.engine.sources[tomM].mute.load());
    // The spy is declared after the processor and is destroyed first, so it is removed here while
    // both still exist.
    processor.removeListener (&host);
}

// Without the push the next block restores what the parameters say; the no-lane value is ignored.
TEST (ProcessorEngine, ParametersAreTheAuthority)
{
    TolvoAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);

    processor.engine.sources[kick].mute = true;
    processor.engine.sources[other].mute = true;
    // A normalised 30/36 must reach the engine as +6 dB, which the check below confirms after the
    // block.
    processor.apvts.getParameter ("kick.gain")->setValueNotifyingHost (30.0f / 36.0f);
    // noInst resolves to the "other" slot. Pushing it must leave other.mute at 0 even though the
    // engine's other lane was muted directly.
    processor.syncApvtsFromEngineSlot (noInst);
    runOneBlock (processor);

    // The block overwrites the directly set engine mute with the parameter's Off.
    EXPECT_FALSE (processor.engine.sources[kick].mute.load());
    EXPECT_NEAR (processor.engine.sources[kick].gainDb.load(), 6.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (processor.apvts.getParameter ("other.mute")->getValue(), 0.0f);
}

TEST (ProcessorEngine, ASecondProcessorGetsTheSameDefaults)
{
    TolvoAudioProcessor first;
    TolvoAudioProcessor second;

    // Patch snapshots are compared lane by lane, so building one processor must not change the
    // defaults another one starts from.
    for (int lane = 0; lane < kNumInst; ++lane)
        EXPECT_TRUE (first.engine.sources[(size_t) lane].patch.snapshot()
                     == second.engine.sources[(size_t) lane].patch.snapshot());
}
