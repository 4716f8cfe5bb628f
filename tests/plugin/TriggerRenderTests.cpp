// renderInSegments: the per-lane rules (mute, solo, modes, layer gains, velocity sensitivity, extra
// layers, hat choke) and sample-accurate starts, observed on the engine's voices and output.
#include "plugin/PluginProcessor.h"
#include "sound/ClassPatches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Trigger = TolvoAudioProcessor::Trigger;

// The engine is prepared at this rate and the sample bank is recorded at it, so the two rates
// match; the hat-choke test's 144-sample fade is 3 ms at this rate.
constexpr double kRate = 48000.0;

// A fresh engine whose lanes play their default patches, as the processor's do.
struct TestEngine
{
    // Each lane gets its class default patch before prepare, with a block size of 512, which is
    // the longest render these tests ask for.
    TestEngine()
    {
        engine = std::make_unique<Engine::VidiEngine>();
        for (int i = 0; i < kNumInst; ++i)
            engine->sources[(size_t) i].patch.assign (Synth::classDefault ((Inst) i));
        engine->prepare (kRate, 512);
    }

    Engine::SoundSource& source (Inst lane) { return engine->sources[(size_t) lane]; }

    // Renders into a cleared stereo buffer, so any non-zero sample comes from the engine. The
    // engine keeps its voices between calls, and later calls in a test rely on that, as when a
    // choke fades out or a clamped trigger sounds in the next call.
    juce::AudioBuffer<float> render (std::vector<Trigger> triggers, int numSamples = 256)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        TolvoAudioProcessor::renderInSegments (*engine, buffer, numSamples, triggers);
        return buffer;
    }

    // Collects the active voices of one lane; the tests read each voice's gains, pans and fading
    // flag straight from these pointers.
    std::vector<const Engine::VidiEngine::Voice*> activeVoices (Inst lane) const
    {
        std::vector<const Engine::VidiEngine::Voice*> found;
        for (const auto& v : engine->voices)
            if (v.active && v.inst == lane)
                found.push_back (&v);
        return found;
    }

    std::unique_ptr<Engine::VidiEngine> engine;
};

// A single velocity zone holding one mono sample: 48000 samples, one second at kRate, of a sine at
// amplitude 0.5. That is long enough to keep a sample layer sounding through the short renders
// here.
std::shared_ptr<const Engine::SampleBank> oneSampleBank()
{
    auto data = std::make_shared<Engine::SampleData>();
    data->buffer.setSize (1, 48000);
    for (int i = 0; i < 48000; ++i)
        data->buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
    data->sampleRate = kRate;
    Engine::VelocityZone zone;
    zone.samples.push_back (data);
    return std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { zone });
}

// Index of the first sample that is non-zero on either channel, or -1 when the whole buffer is
// silent; the tests compare onsets with it.
int firstNonZero (const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (0, i) != 0.0f || b.getSample (1, i) != 0.0f)
            return i;
    return -1;
}

// Each offset gets a fresh engine, so no voice is left over from the reference. Offset 37, for
// instance, must give shifted[37 + k] == atZero[k] for every k up to the end of the buffer; offset
// 511 compares only the last sample.
TEST (TriggerRendering, EveryNoteStartsOnItsOwnSample)
{
    TestEngine reference;
    const auto atZero = reference.render ({ { 0, snare, 1.0f, 7 } }, 512);

    for (int offset : { 1, 37, 255, 511 })
    {
        TestEngine e;
        const auto shifted = e.render ({ { offset, snare, 1.0f, 7 } }, 512);
        EXPECT_EQ (firstNonZero (shifted), offset + firstNonZero (atZero)) << offset;
        for (int i = offset; i < 512; ++i)
            ASSERT_EQ (shifted.getSample (0, i), atZero.getSample (0, i - offset)) << offset << " at " << i;
    }
}

TEST (TriggerRendering, MuteWinsOverSoloAndSoloSilencesTheOtherLanes)
{
    TestEngine e;
    e.source (kick).mute = true;
    e.source (kick).solo = true;
    // A lane that is both muted and soloed starts no voice.
    e.render ({ { 0, kick, 1.0f, 1 } });
    EXPECT_TRUE (e.activeVoices (kick).empty());

    e.source (kick).mute = false;
    e.source (kick).solo = false;
    e.source (snare).solo = true;
    // With snare soloed, the kick trigger in the same list starts nothing while the snare sounds.
    e.render ({ { 0, kick, 1.0f, 2 }, { 0, snare, 1.0f, 3 } });
    EXPECT_TRUE (e.activeVoices (kick).empty());
    EXPECT_FALSE (e.activeVoices (snare).empty());

    // A silenced hat chokes nothing.
    e.source (snare).solo = false;
    // The open hat is started first, so there is a voice that a choke could fade.
    e.render ({ { 0, hatO, 1.0f, 4 } });
    ASSERT_FALSE (e.activeVoices (hatO).empty());
    // The closed hat is muted, so its trigger must leave the open hat's fading flag unset.
    e.source (hatC).mute = true;
    e.render ({ { 0, hatC, 1.0f, 5 } });
    EXPECT_FALSE (e.activeVoices (hatO).front()->synth.fading);
}

TEST (TriggerRendering, HatsChokeEachOtherInListOrderAtEqualOffsets)
{
    TestEngine e;
    // Both hats fall on sample 10; the later trigger in the list, the closed hat, chokes the
    // earlier one and is not faded itself.
    e.render ({ { 10, hatO, 1.0f, 1 }, { 10, hatC, 1.0f, 2 } }, 64);

    const auto open = e.activeVoices (hatO);
    const auto closed = e.activeVoices (hatC);
    ASSERT_FALSE (closed.empty());
    EXPECT_FALSE (closed.front()->synth.fading);
    for (const auto* v : open)
        EXPECT_TRUE (v->synth.fading);

    // The fade lasts 3 ms (144 samples at 48 kHz): the open hat is gone after it.
    e.render ({}, 200);
    EXPECT_TRUE (e.activeVoices (hatO).empty());
    EXPECT_FALSE (e.activeVoices (hatC).empty());
}

TEST (TriggerRendering, HatChokeStopsSamplePartsAtOnce)
{
    TestEngine e;
    // Mode 0 with a published bank. Unlike the faded synth voice above, the closed hat removes
    // this voice within the same 64-sample call.
    e.source (hatO).mode = 0;
    Engine::publishBank (e.source (hatO), oneSampleBank());
    e.render ({ { 0, hatO, 1.0f, 1 } }, 64);
    ASSERT_FALSE (e.activeVoices (hatO).empty());

    e.render ({ { 0, hatC, 1.0f, 2 } }, 64);
    EXPECT_TRUE (e.activeVoices (hatO).empty());
}

TEST (TriggerRendering, ModeLayerGainsVelocityAndPan)
{
    TestEngine e;
    auto& src = e.source (tomL);
    Engine::publishBank (src, oneSampleBank());
    src.mode = 2;
    src.gainDb = 6.0f;
    src.pan = 0.5f;
    src.velSense = 0.5f;
    src.extras[1].enabled = true;
    src.extras[1].pan = 0.8f;
    src.extras[1].kind = 0;
    src.extras[1].patch.assign (Synth::classDefault (tomL));

    // Velocity 0.2 with velSense 0.5 gives the 0.6 named ev below. Mode 2 with a bank starts a
    // synth and a sample layer, and the enabled extra adds a third voice.
    e.render ({ { 0, tomL, 0.2f, 100 } }, 32);

    const auto voices = e.activeVoices (tomL);
    ASSERT_EQ (voices.size(), 3u);   // main synth, main sample, one extra synth layer
    // +6 dB as a linear factor, about 1.995, which every layer of the hit carries.
    const float amp = std::pow (10.0f, 0.05f * 6.0f);
    const float ev = 0.6f;           // 1 - 0.5 * (1 - 0.2)
    int synthLayers = 0, sampleLayers = 0;
    // The voices are told apart by what they carry: a sample flag first, then a synth gain of
    // exactly 0.6 (ev) for the main synth layer, and otherwise the extra layer.
    for (const auto* v : voices)
    {
        EXPECT_FLOAT_EQ (v->amp, amp);
        if (v->sampleActive)
        {
            ++sampleLayers;
            // 0.75 times 0.6 to the power 0.7, about 0.524.
            EXPECT_FLOAT_EQ (v->sampleGain, 0.75f * std::pow (ev, 0.7f));
            EXPECT_FLOAT_EQ (v->samplePan, 0.5f);
        }
        else if (v->synthGain == 0.6f)
        {
            ++synthLayers;
            EXPECT_FLOAT_EQ (v->synthPan, 0.5f);
        }
        else
        {
            ++synthLayers;
            EXPECT_FLOAT_EQ (v->synthGain, 0.8f);
            EXPECT_FLOAT_EQ (v->synthPan, 1.0f);   // 0.5 + 0.8, clamped
        }
    }
    EXPECT_EQ (synthLayers, 2);
    EXPECT_EQ (sampleLayers, 1);

    // Synth mode: one layer at gain 1; -100 dB still starts it, at amp 0.
    TestEngine f;
    f.source (kick).gainDb = -100.0f;
    f.render ({ { 0, kick, 1.0f, 1 } }, 32);
    const auto kicks = f.activeVoices (kick);
    ASSERT_EQ (kicks.size(), 1u);
    EXPECT_EQ (kicks.front()->synthGain, 1.0f);
    EXPECT_EQ (kicks.front()->amp, 0.0f);
}

TEST (TriggerRendering, WithoutTriggersTheWholeSpanRendersAndOffsetsAreClamped)
{
    TestEngine e;
    // Both offsets lie outside the 128-sample block: 5000 is past its end and -20 is before its
    // start.
    const auto late = e.render ({ { 5000, clap, 1.0f, 1 }, { -20, rim, 1.0f, 2 } }, 128);
    // The rim at -20 starts where a rim at 0 does in a fresh engine, and the clap adds nothing
    // earlier, so the two onsets match.
    EXPECT_EQ (firstNonZero (late), firstNonZero (TestEngine().render ({ { 0, rim, 1.0f, 2 } }, 128)));
    // The clamped clap starts after the last rendered sample and sounds from the next call on.
    EXPECT_FALSE (e.activeVoices (clap).empty());
    const auto next = e.render ({}, 128);
    EXPECT_NE (firstNonZero (next), -1);
}
} // namespace
