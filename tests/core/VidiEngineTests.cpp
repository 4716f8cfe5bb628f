/*
 * Tests for the voice engine that plays synth and sample layers for drum lanes. A fixture owns a
 * prepared engine and a round-robin state, triggers layers straight into it, renders buffers and
 * counts active voices. Other tests go through each lane's sound source with Engine::triggerHit,
 * which reads mode, gains, pan, extra layers, mute and solo, and then starts the layers. Between
 * them the tests cover voice allocation and stealing, the pan law, the playback rate, the velocity
 * curve, zones and round robin, bank replacement through the release pool, hat chokes, and finite
 * output under bad settings.
 */
#include "sound/ReleasePool.h"
#include "sound/VidiEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Engine::VidiEngine;

namespace
{
// Gain that each side gets from a mono source at centre pan, as the expectations below use it.
constexpr float kCentre = 0.70710677f;

// A sample whose channel c holds values(c, frame).
template <typename Fn>
std::shared_ptr<const Engine::SampleData> makeSample (int channels, int frames, double rate, Fn values)
{
    auto s = std::make_shared<Engine::SampleData>();
    s->buffer.setSize (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            s->buffer.setSample (c, i, values (c, i));
    s->sampleRate = rate;
    s->fileName = "test.wav";
    return s;
}

std::shared_ptr<const Engine::SampleData> constantSample (int frames, float value = 1.0f, double rate = 44100.0)
{
    // A mono sample with every frame equal to value; with the default 44100 Hz rate it plays at
    // rate 1 in an engine prepared at 44100.
    return makeSample (1, frames, rate, [value] (int, int) { return value; });
}

std::shared_ptr<const Engine::SampleBank> bankOf (std::vector<std::shared_ptr<const Engine::SampleData>> samples,
                                                  float lo = 0.0f, float hi = 1.0f)
{
    // A bank with a single velocity zone from lo to hi holding the given samples.
    return std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { { lo, hi, std::move (samples) } });
}

// A tonal hit that sounds for a while.
Synth::PatchValues tonalPatch (float decayMs = 400.0f)
{
    // Only the tonal source has a level, so the patch makes sound; a default PatchValues has every
    // level at 0 and sounds nothing.
    Synth::PatchValues p;
    p[Synth::Param::tonLevel] = 0.8f;
    p[Synth::Param::tonPitch] = 180.0f;
    p[Synth::Param::tonDecay] = decayMs;
    return p;
}

struct EngineFixture : ::testing::Test
{
    // Each test starts with an engine prepared at 44100 Hz with 512-sample blocks; tests prepare
    // again to clear voices and stamps between cases.
    EngineFixture() { engine->prepare (44100.0, 512); }

    // Plays a sample layer at full velocity (sample gain 1).
    void playSample (const std::shared_ptr<const Engine::SampleBank>& bank, float pan = 0.0f, float tune = 0.0f,
                     Inst lane = kick, int group = -1)
    {
        // Arguments in order: lane, choke group, amp, bank, round-robin state, sample gain, pan,
        // tune, velocity. At velocity 1 the velocity curve gives a gain of 1, so the voice plays
        // the sample unchanged.
        engine->triggerSampleLayer (lane, group, 1.0f, bank.get(), rr, 1.0f, pan, tune, 1.0f);
    }

    juce::AudioBuffer<float> render (int channels, int numSamples)
    {
        juce::AudioBuffer<float> out (channels, numSamples);
        out.clear();
        // Renders into a cleared buffer, so anything non-zero in the result came from the engine.
        engine->renderNextBlock (out, 0, numSamples);
        return out;
    }

    int activeVoices() const
    {
        int n = 0;
        for (const auto& v : engine->voices)
            n += v.active ? 1 : 0;
        return n;
    }

    std::unique_ptr<VidiEngine> engine = std::make_unique<VidiEngine>();
    Engine::RoundRobinState rr;
};
} // namespace

TEST_F (EngineFixture, PrepareSetsRateStampsAndCounters)
{
    // Rates of zero, below zero or NaN are refused, and the rate already set (44100 from the
    // fixture) stays.
    for (double bad : { 0.0, -48000.0, std::nan ("") })
    {
        engine->prepare (bad, 64);
        EXPECT_EQ (engine->sampleRate, 44100.0);
    }

    VidiEngine fresh;
    // Round-robin counters stay empty until prepare sizes them.
    EXPECT_TRUE (fresh.sources[0].rr.counters.empty());
    // A block size of 0 is still accepted and sets the rate.
    fresh.prepare (48000.0, 0);
    EXPECT_EQ (fresh.sampleRate, 48000.0);
    for (const auto& s : fresh.sources)
    {
        // prepare gives the main source and each extra layer 16 counters.
        EXPECT_EQ (s.rr.counters.size(), 16u);
        for (const auto& layer : s.extras)
            EXPECT_EQ (layer.rr.counters.size(), 16u);
    }

    // The first start after prepare takes voice 0 with stamp 1.
    playSample (bankOf ({ constantSample (100) }));
    playSample (bankOf ({ constantSample (100) }));
    // prepare stops every voice and resets the stamp counter, so the next start counts from 1
    // again.
    engine->prepare (44100.0, 512);
    EXPECT_EQ (activeVoices(), 0);
    playSample (bankOf ({ constantSample (100) }));
    EXPECT_TRUE (engine->voices[0].active);
    EXPECT_EQ (engine->voices[0].startStamp, 1u);
    EXPECT_EQ (engine->stampCounter, 1u);
}

TEST_F (EngineFixture, SilentPatchStartsNothing)
{
    // rsMix is set to show that a mix value alone starts nothing while every source level is 0.
    Synth::PatchValues silent; // every source level 0 by default
    silent[Synth::Param::rsMix] = 1.0f;
    engine->triggerSynthLayer (kick, -1, 1.0f, silent, 1.0f, 0.0f, 0.0f, 1.0f, 1);
    EXPECT_EQ (activeVoices(), 0);
    // A trigger that starts no voice uses no stamp.
    EXPECT_EQ (engine->stampCounter, 0u);

    // Out-of-reach tunings would only make NaN or nothing.
    for (float tune : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::nanf ("") })
        engine->triggerSynthLayer (kick, -1, 1.0f, tonalPatch(), 1.0f, 0.0f, tune, 1.0f, 1);
    // Infinite and NaN tunings are refused before a voice is taken.
    EXPECT_EQ (activeVoices(), 0);

    engine->triggerSynthLayer (kick, -1, 1.0f, tonalPatch(), 1.0f, 0.0f, 0.0f, 1.0f, 1);
    EXPECT_EQ (activeVoices(), 1);
}

TEST_F (EngineFixture, NinetySeventhVoiceStealsTheOldest)
{
    const auto bank = bankOf ({ constantSample (44100) });
    // Filling all 96 voices gives voice i stamp i + 1.
    for (int i = 0; i < VidiEngine::kNumVoices; ++i)
        playSample (bank);
    EXPECT_EQ (activeVoices(), 96);

    // A freed voice is reused first, lowest index first.
    engine->voices[40].active = false;
    engine->voices[7].active = false;
    // allocVoice only returns the voice; the stamps below show that calling it uses no stamp.
    EXPECT_EQ (&engine->allocVoice(), &engine->voices[7]);
    playSample (bank);
    playSample (bank);
    // The two freed voices are filled lowest index first: voice 7 gets stamp 97 and voice 40 gets
    // 98.
    EXPECT_EQ (engine->voices[7].startStamp, 97u);
    EXPECT_EQ (engine->voices[40].startStamp, 98u);

    // All busy: voice 0 (stamp 1) is the oldest and is cut for the new hit.
    render (2, 100);
    const auto quiet = bankOf ({ constantSample (44100, 0.25f) });
    playSample (quiet);
    EXPECT_EQ (engine->voices[0].startStamp, 99u);
    EXPECT_EQ (engine->voices[0].playPos, 0.0);
    EXPECT_EQ (engine->voices[0].sample->buffer.getSample (0, 0), 0.25f);
    // With voice 0 now at stamp 99, voice 1 (stamp 2) is the oldest and would be taken next.
    EXPECT_EQ (&engine->allocVoice(), &engine->voices[1]);
}

TEST_F (EngineFixture, PanLawAndChannelLayouts)
{
    const auto mono = bankOf ({ constantSample (3) });
    const auto stereo = bankOf ({ makeSample (2, 3, 44100.0, [] (int c, int) { return c == 0 ? 0.5f : -0.25f; }) });

    struct Case { const std::shared_ptr<const Engine::SampleBank>* bank; float pan; int channels; float left; float right; };
    // Each case gives the first output sample per channel; a mono source at gain 1 shows the pan
    // gains directly.
    const Case cases[] = {
        { &mono, 0.0f, 2, kCentre, kCentre },
        { &mono, 1.0f, 2, 0.0f, 1.0f },
        { &mono, -1.0f, 2, 1.0f, 0.0f },
        { &mono, 3.0f, 2, 0.0f, 1.0f },         // clamped
        { &mono, std::nanf (""), 2, kCentre, kCentre },
        { &mono, 0.7f, 1, 1.0f, 0.0f },         // one channel: unpanned
        { &stereo, 0.0f, 2, 0.5f, -0.25f },     // a stereo sample keeps its image at every pan
        { &stereo, 1.0f, 2, 0.5f, -0.25f },
        { &stereo, -0.6f, 2, 0.5f, -0.25f },
        { &stereo, 0.3f, 1, 0.25f, 0.0f },      // one channel: the channels summed
    };

    for (const auto& c : cases)
    {
        // Each case starts from a cleared engine so earlier voices add nothing.
        engine->prepare (44100.0, 64);
        playSample (*c.bank, c.pan);
        const auto out = render (c.channels, 4);
        SCOPED_TRACE (testing::Message() << "pan " << c.pan << " channels " << c.channels);
        EXPECT_EQ (out.getSample (0, 0), c.left);
        if (c.channels > 1)
            EXPECT_EQ (out.getSample (1, 0), c.right);
    }

    // A synth part at centre puts the voice's own samples on both sides, scaled by the pan law.
    engine->prepare (44100.0, 64);
    // Arguments in order: lane, choke group, amp 0.5, patch, gain 0.8, pan, tune, velocity 1, seed
    // 77. With the same seed the voice must equal a direct Synth::render scaled by kCentre * 0.5 *
    // 0.8.
    engine->triggerSynthLayer (kick, -1, 0.5f, tonalPatch(), 0.8f, 0.0f, 0.0f, 1.0f, 77);
    const auto centre = render (2, 300);
    const auto reference = Synth::render (tonalPatch(), 44100.0, 300, 1.0f, 0.0f, 77);
    for (int i = 0; i < 300; ++i)
    {
        // The product is written in the engine's order: gain times amp first, then the pan gain; a
        // different grouping of the float product could change the last bit.
        ASSERT_EQ (centre.getSample (0, i), reference[(size_t) i] * (kCentre * (0.5f * 0.8f))) << i;
        ASSERT_EQ (centre.getSample (1, i), centre.getSample (0, i));
    }

    engine->prepare (44100.0, 64);
    engine->triggerSynthLayer (kick, -1, 1.0f, tonalPatch(), 1.0f, 1.0f, 0.0f, 1.0f, 77);
    const auto hardRight = render (2, 300);
    // Hard right leaves the left channel exactly silent.
    EXPECT_EQ (hardRight.getMagnitude (0, 0, 300), 0.0f);
    EXPECT_GT (hardRight.getMagnitude (1, 0, 300), 0.1f);

    // Channels beyond the first two are left alone.
    engine->prepare (44100.0, 64);
    playSample (mono);
    const auto wide = render (4, 4);
    EXPECT_EQ (wide.getMagnitude (2, 0, 4) + wide.getMagnitude (3, 0, 4), 0.0f);
}

TEST_F (EngineFixture, SampleOfNFramesSoundsForNMinusOneSamples)
{
    // Frames hold 0.1 to 0.5; hard left (pan -1) gives gain 1 on channel 0, so the output is the
    // frames themselves.
    const auto ramp = bankOf ({ makeSample (1, 5, 44100.0, [] (int, int i) { return 0.1f * (float) (i + 1); }) });
    playSample (ramp, -1.0f);
    auto out = render (2, 8);
    // Five frames give four outputs: the position moves 0, 1, 2, 3, and at 4 there is no next
    // frame to interpolate toward, so the voice ends.
    const float expected[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (out.getSample (0, i), expected[i]) << i;
    EXPECT_EQ (activeVoices(), 0);

    // One frame ends before producing anything; its voice is free after the call.
    playSample (bankOf ({ constantSample (1) }));
    EXPECT_EQ (activeVoices(), 1);
    out = render (2, 4);
    // The one-frame voice ends on the first render call, which gives only silence.
    EXPECT_EQ (out.getMagnitude (0, 4), 0.0f);
    EXPECT_EQ (activeVoices(), 0);

    // Rendering in pieces equals rendering at once; the voice is still active at the end of a full piece.
    playSample (ramp, -1.0f);
    juce::AudioBuffer<float> pieces (2, 8);
    pieces.clear();
    // After 2 samples of the 4-sample ramp the voice is still playing; the second call picks up at
    // frame 2 and writes from offset 2.
    engine->renderNextBlock (pieces, 0, 2);
    EXPECT_EQ (activeVoices(), 1);
    engine->renderNextBlock (pieces, 2, 6);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (pieces.getSample (0, i), expected[i]) << i;
}

TEST_F (EngineFixture, PlayRateFollowsRatesAndTuning)
{
    const int frames = 1000;
    const auto ramp = bankOf ({ makeSample (1, frames, 44100.0, [] (int, int i) { return (float) i / 1000.0f; }) });

    struct Case { double engineRate; float tune; double rate; };
    // The rate is sample rate over engine rate times 2^(tune/12): 44100/48000 = 0.91875, twelve
    // semitones up doubles it to 1.8375, and twelve down at 44100 gives 0.5.
    const Case cases[] = { { 44100.0, 0.0f, 1.0 }, { 48000.0, 0.0f, 0.91875 }, { 48000.0, 12.0f, 1.8375 }, { 44100.0, -12.0f, 0.5 } };

    for (const auto& c : cases)
    {
        engine->prepare (c.engineRate, 64);
        playSample (ramp, -1.0f, c.tune);
        ASSERT_EQ (activeVoices(), 1);
        EXPECT_DOUBLE_EQ (engine->voices[0].playRate, c.rate);

        const auto out = render (2, 2 * frames + 10);
        // The voice sounds for ceil((frames - 1) / rate) samples; at rate 0.5 that is ceil(999 /
        // 0.5) = 1998.
        const int expectedLength = (int) std::ceil ((frames - 1) / engine->voices[0].playRate);
        int sounding = 0;
        // Sample 0 is frame 0, which is 0 in this ramp, so the search starts at 1; sounding ends
        // as the index just past the last non-zero sample.
        for (int i = 1; i < out.getNumSamples(); ++i)
            sounding = out.getSample (0, i) != 0.0f ? i + 1 : sounding;
        EXPECT_EQ (sounding, expectedLength) << c.engineRate << " " << c.tune;
        // Linear interpolation between frames, in single precision.
        const double pos = 7 * engine->voices[0].playRate;
        const int k = (int) pos;
        const float a = (float) k / 1000.0f, b = (float) (k + 1) / 1000.0f;
        EXPECT_EQ (out.getSample (0, 7), a + (b - a) * (float) (pos - k));
    }

    // Rates that could never finish are refused.
    engine->prepare (48000.0, 64);
    // Each of these would give a rate of zero, a NaN or one too small to reach the end, so no
    // voice starts; the last is a 1e-6 Hz sample, which gives a rate near zero.
    playSample (ramp, 0.0f, -std::numeric_limits<float>::infinity());
    playSample (ramp, 0.0f, -200.0f);
    playSample (ramp, 0.0f, std::nanf (""));
    playSample (bankOf ({ constantSample (100, 1.0f, 1.0e-6) }));
    EXPECT_EQ (activeVoices(), 0);

    // A huge rate ends at once without reading outside the sample.
    playSample (ramp, 0.0f, 2000.0f);
    EXPECT_EQ (activeVoices(), 1);
    const auto out = render (2, 4);
    EXPECT_EQ (out.getSample (0, 1), 0.0f);
    EXPECT_EQ (activeVoices(), 0);
}

TEST_F (EngineFixture, SampleGainFollowsTheVelocityCurve)
{
    const auto bank = bankOf ({ constantSample (10) });
    struct Case { float velocity; float gain; };
    // The curve gives 0.15 at velocity 0 and 0.01, and 1 at velocity 1; sample gain is the layer
    // gain times the curve, and amp is kept separately as given.
    for (auto c : { Case { 0.0f, 0.15f }, Case { 0.5f, 0.6155722f }, Case { 1.0f, 1.0f }, Case { 0.01f, 0.15f } })
    {
        engine->prepare (44100.0, 64);
        engine->triggerSampleLayer (kick, -1, 0.5f, bank.get(), rr, 0.8f, 0.0f, 0.0f, c.velocity);
        EXPECT_FLOAT_EQ (engine->voices[0].sampleGain, 0.8f * c.gain) << c.velocity;
        EXPECT_EQ (engine->voices[0].amp, 0.5f);
    }

    // Nothing to play: no voice, no stamp.
    engine->prepare (44100.0, 64);
    const auto empty = std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> {});
    const auto silentSample = bankOf ({ std::make_shared<Engine::SampleData>() });
    const auto nullSample = bankOf ({ nullptr });
    // A null bank, a bank with no zones, a zone holding an empty sample and a zone holding a null
    // pointer each start no voice and use no stamp.
    for (const auto* b : { (const Engine::SampleBank*) nullptr, empty.get(), silentSample.get(), nullSample.get() })
        engine->triggerSampleLayer (kick, -1, 1.0f, b, rr, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ (activeVoices(), 0);
    EXPECT_EQ (engine->stampCounter, 0u);
}

TEST_F (EngineFixture, ZonesAndRoundRobinThroughTheEngine)
{
    std::vector<std::shared_ptr<const Engine::SampleData>> three;
    for (int i = 0; i < 3; ++i)
        three.push_back (constantSample (10, 0.1f * (float) (i + 1)));
    // The upper zone holds three samples of 0.1, 0.2 and 0.3; the lower zone has one sample of
    // 0.9.
    auto zones = std::vector<Engine::VelocityZone> { { 0.5f, 1.0f, three }, { 0.0f, 0.5f, { constantSample (10, 0.9f) } } };
    const auto bank = std::make_shared<const Engine::SampleBank> (zones);

    auto played = [&] (float velocity) {
        // Preparing each time puts the new voice at index 0, so the sample it plays can be read
        // there.
        engine->prepare (44100.0, 64);
        engine->triggerSampleLayer (kick, -1, 1.0f, bank.get(), rr, 1.0f, 0.0f, 0.0f, velocity);
        return engine->voices[0].sample->buffer.getSample (0, 0);
    };

    // Sixteen fresh counters at 0, so the cycle starts with the first sample of the zone.
    rr.counters = std::vector<std::atomic<juce::uint32>> (16);
    // Velocity 0.5 lies on both zone bounds and picks the lower zone; that hit does not move the
    // upper zone's cycle.
    EXPECT_EQ (played (0.5f), 0.9f); // the shared bound plays the lower zone
    const float cycle[] = { 0.1f, 0.2f, 0.3f, 0.1f, 0.2f };
    for (float expected : cycle)
        EXPECT_EQ (played (0.8f), expected);
}

TEST_F (EngineFixture, ReplacingABankLetsPlayingVoicesFinish)
{
    auto& source = engine->sources[kick];
    source.mode = Engine::modeSample;
    // The first bank holds a 1001-frame sample of constant 1, which sounds for 1000 samples at
    // centre gain.
    Engine::publishBank (source, bankOf ({ constantSample (1001) }));
    // A weak pointer watches the first sample without keeping it alive.
    std::weak_ptr<const Engine::SampleData> firstSample = Engine::snapshotBank (source)->zones[0].samples[0];

    ASSERT_TRUE (Engine::triggerHit (*engine, kick, 1.0f, 1));
    render (2, 100);

    Engine::publishBank (source, bankOf ({ constantSample (10, 0.5f) }));
    // Publishing a new bank does not free the old sample while a voice still plays it, even after
    // the pool is collected.
    Engine::releasePool().collect();
    EXPECT_FALSE (firstSample.expired());

    const auto rest = render (2, 1000);
    // After 100 rendered samples, 900 remain: index 899 is the last sounding sample and 900 is
    // silent.
    EXPECT_EQ (rest.getSample (0, 899), kCentre); // frames 100..999 still play
    EXPECT_EQ (rest.getSample (0, 900), 0.0f);
    EXPECT_EQ (activeVoices(), 0);

    // The voice let go on the audio side; the pool frees the sample on this side.
    engine->prepare (44100.0, 64);
    // The finished voice hands its last reference to the release pool; only the pool's collect on
    // this thread frees the sample.
    EXPECT_FALSE (firstSample.expired());
    Engine::releasePool().collect();
    EXPECT_TRUE (firstSample.expired());

    // The new bank plays from the same round-robin counters.
    ASSERT_TRUE (Engine::triggerHit (*engine, kick, 1.0f, 2));
    // The round-robin counters belong to the source, not the bank, so the replacement bank's
    // single sample plays.
    EXPECT_EQ (engine->voices[0].sample->buffer.getSample (0, 0), 0.5f);
}

TEST_F (EngineFixture, HatChokeStopsSamplesAndFadesSynths)
{
    // 2000 Hz is a rate where 3 ms would be 6 samples, so the minimum fade of 8 samples applies.
    for (double rate : { 48000.0, 2000.0 })
    {
        engine->prepare (rate, 64);
        const auto bank = bankOf ({ constantSample (100000) });
        // Voice 0 is a sample in choke group 1, voice 1 a synth in group 1, and voice 2 a snare
        // sample with no group.
        playSample (bank, 0.0f, 0.0f, hatO, 1);
        engine->triggerSynthLayer (hatO, 1, 1.0f, tonalPatch (3000.0f), 1.0f, 0.0f, 0.0f, 1.0f, 5);
        playSample (bank, 0.0f, 0.0f, snare, -1);
        render (2, 64);

        engine->chokeGroup (1);
        const auto& sampleVoice = engine->voices[0];
        const auto& synthVoice = engine->voices[1];
        EXPECT_FALSE (sampleVoice.active);
        EXPECT_FALSE (sampleVoice.sampleActive);
        EXPECT_TRUE (synthVoice.active);
        EXPECT_TRUE (synthVoice.synth.fading);
        // At 48000 Hz the fade is 3 ms = 144 samples, a step of 1/144; at 2000 Hz it is held to 8
        // samples, a step of 0.125.
        EXPECT_FLOAT_EQ (synthVoice.synth.fadeStep, rate == 48000.0 ? 0.0069444445f : 0.125f);
        EXPECT_TRUE (engine->voices[2].active);
        EXPECT_FALSE (engine->voices[2].synth.fading);

        // The synth fades over 3 ms (at least 8 samples) and frees its voice.
        const int fadeLength = (int) std::ceil (1.0f / synthVoice.synth.fadeStep);
        render (2, fadeLength - 1);
        EXPECT_TRUE (synthVoice.active);
        render (2, 2);
        EXPECT_FALSE (synthVoice.active);
        // The chokeless snare voice plays on through the whole fade.
        EXPECT_TRUE (engine->voices[2].active);
    }
}

TEST_F (EngineFixture, EmptyRenderChangesNothing)
{
    playSample (bankOf ({ constantSample (3) }));
    // A buffer with no channels, a render of zero samples and a negative count each leave the
    // voice unmoved and write nothing.
    juce::AudioBuffer<float> none (0, 16);
    engine->renderNextBlock (none, 0, 16);
    auto out = render (2, 0);
    EXPECT_EQ (engine->voices[0].playPos, 0.0);
    EXPECT_TRUE (engine->voices[0].active);
    out.setSize (2, 8);
    out.clear();
    engine->renderNextBlock (out, 0, -3);
    EXPECT_EQ (engine->voices[0].playPos, 0.0);
    EXPECT_EQ (out.getMagnitude (0, 8), 0.0f);
}

//==============================================================================
// A lane's sound source drives the triggers.

TEST_F (EngineFixture, FreshSourcesHaveTheirDefaults)
{
    // A source nobody has set up: synth mode, hybrid gains 0.6 and 0.75, 0 dB, full velocity
    // sense, no bank.
    const auto& s = engine->sources[snare];
    EXPECT_EQ (s.mode.load(), Engine::modeSynth);
    EXPECT_EQ (s.hybSynth.load(), 0.6f);
    EXPECT_EQ (s.hybSample.load(), 0.75f);
    EXPECT_EQ (s.gainDb.load(), 0.0f);
    EXPECT_EQ (s.velSense.load(), 1.0f);
    EXPECT_EQ (Engine::snapshotBank (s), nullptr);
    for (const auto& x : s.extras)
    {
        EXPECT_FALSE (x.enabled.load());
        EXPECT_EQ (x.kind.load(), 0);
        EXPECT_EQ (x.gain.load(), 0.8f);
    }
    EXPECT_EQ (s.patch.snapshot(), Synth::PatchValues());

    // The default patch has no sound source: a hit starts nothing.
    EXPECT_TRUE (Engine::triggerHit (*engine, snare, 1.0f, 1));
    EXPECT_EQ (activeVoices(), 0);
}

TEST_F (EngineFixture, HitsFollowModeGainsPanAndExtras)
{
    auto& s = engine->sources[tomL];
    // Lane tomL gets a sounding patch, a sample bank, -6 dB gain and pan 0.5.
    s.patch.assign (tonalPatch());
    Engine::publishBank (s, bankOf ({ constantSample (5000) }));
    s.gainDb = -6.0f;
    s.pan = 0.5f;

    // Hybrid: both main layers with their hybrid gains and the lane gain as amp.
    s.mode = Engine::modeHybrid;
    ASSERT_TRUE (Engine::triggerHit (*engine, tomL, 1.0f, 10));
    // Hybrid mode starts the synth layer in voice 0 and the sample layer in voice 1, each with its
    // hybrid gain and the lane pan; the lane gain becomes each voice's amp.
    ASSERT_EQ (activeVoices(), 2);
    EXPECT_TRUE (engine->voices[0].synthActive);
    EXPECT_EQ (engine->voices[0].synthGain, 0.6f);
    EXPECT_EQ (engine->voices[1].sampleGain, 0.75f);
    EXPECT_EQ (engine->voices[1].samplePan, 0.5f);
    EXPECT_EQ (engine->voices[0].amp, Engine::laneAmp (-6.0f));
    EXPECT_EQ (engine->voices[1].chokeGroup, -1);

    // Mode 3 plays only the extra layers; extra pan adds to the lane pan and is clamped; the seeds
    // count enabled layers only.
    engine->prepare (44100.0, 64);
    // Mode 3 starts no main layer.
    s.mode = 3;
    s.extras[0].enabled = false;
    s.extras[1].enabled = true;
    s.extras[1].kind = 0;
    s.extras[1].pan = 0.8f;
    s.extras[1].patch.assign (tonalPatch (100.0f));
    s.extras[2].enabled = true;
    s.extras[2].kind = 1; // sample layer without a bank: nothing
    ASSERT_TRUE (Engine::triggerHit (*engine, tomL, 1.0f, 10));
    ASSERT_EQ (activeVoices(), 1);
    // Extra pan 0.8 plus lane pan 0.5 gives 1.3, clamped to 1; the gain is the extras' default of
    // 0.8.
    EXPECT_EQ (engine->voices[0].synthPan, 1.0f);
    EXPECT_EQ (engine->voices[0].synthGain, 0.8f);

    // Pan, amp and gain are reset by hand so the one-channel output can be compared with a bare
    // Synth::render.
    engine->voices[0].synthPan = 0.0f;
    engine->voices[0].amp = 1.0f;
    engine->voices[0].synthGain = 1.0f;
    const auto out = render (1, 200);
    // The hit seed is 10 and the output matches seed 11: extras[0] is disabled and skipped, so
    // extras[1], the first enabled layer, gets the next seed.
    const auto reference = Synth::render (tonalPatch (100.0f), 44100.0, 200, 1.0f, 0.0f, 11);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (out.getSample (0, i), reference[(size_t) i]) << i;

    // An extra sample layer with a bank, tuned.
    engine->prepare (44100.0, 64);
    Engine::publishBank (s.extras[2], bankOf ({ constantSample (5000) }));
    s.extras[2].tune = 12.0f;
    s.extras[1].enabled = false;
    ASSERT_TRUE (Engine::triggerHit (*engine, tomL, 1.0f, 10));
    ASSERT_EQ (activeVoices(), 1);
    // Twelve semitones up on a 44100 Hz sample in a 44100 Hz engine gives exactly rate 2.
    EXPECT_EQ (engine->voices[0].playRate, 2.0);

    // -100 dB silences the lane while its voices still start.
    engine->prepare (44100.0, 64);
    s.gainDb = -100.0f;
    ASSERT_TRUE (Engine::triggerHit (*engine, tomL, 1.0f, 10));
    EXPECT_EQ (activeVoices(), 1);
    // At -100 dB the lane gain makes the rendered output exactly zero.
    EXPECT_EQ (render (2, 64).getMagnitude (0, 64), 0.0f);
}

TEST_F (EngineFixture, MuteAndSoloDecideWhetherAHitStartsAnything)
{
    for (auto lane : { hatC, hatO, kick })
    {
        engine->sources[lane].mode = Engine::modeSample;
        Engine::publishBank (engine->sources[lane], bankOf ({ constantSample (5000) }));
    }

    // The open hat plays in voice 0.
    ASSERT_TRUE (Engine::triggerHit (*engine, hatO, 1.0f, 1));
    engine->sources[hatC].mute = true;
    EXPECT_FALSE (Engine::triggerHit (*engine, hatC, 1.0f, 2));
    // A muted lane returns false and starts nothing, so it also chokes nothing.
    EXPECT_TRUE (engine->voices[0].active); // a dropped hat hit chokes nothing

    engine->sources[hatC].solo = true; // mute wins over solo
    EXPECT_FALSE (Engine::triggerHit (*engine, hatC, 1.0f, 3));
    // While any lane is soloed, a lane without solo is dropped, here kick.
    EXPECT_FALSE (Engine::triggerHit (*engine, kick, 1.0f, 4)); // not soloed while another lane is
    EXPECT_EQ (activeVoices(), 1);

    engine->sources[hatC].mute = false;
    // With mute off and solo on, hatC plays; it takes voice 0 back from the choked open hat with
    // stamp 2, and one voice is active.
    EXPECT_TRUE (Engine::triggerHit (*engine, hatC, 1.0f, 5)); // chokes the open hat, then plays in its voice
    EXPECT_EQ (activeVoices(), 1);
    EXPECT_EQ (engine->voices[0].inst, hatC);
    EXPECT_EQ (engine->voices[0].startStamp, 2u);
    // noInst is not a lane and never plays.
    EXPECT_FALSE (Engine::triggerHit (*engine, noInst, 1.0f, 6));
}

TEST_F (EngineFixture, CopiedSourceStartsItsRoundRobinAfresh)
{
    auto& live = engine->sources[clap];
    live.mode = Engine::modeSample;
    live.gainDb = -3.0f;
    live.extras[1].enabled = true;
    live.extras[1].tune = 5.0f;
    live.patch.set (Synth::Param::tonPitch, 321.0f);
    Engine::publishBank (live, bankOf ({ constantSample (10, 0.1f), constantSample (10, 0.2f) }));
    // The live source has played its first sample, so its round robin now points at the second.
    Engine::triggerHit (*engine, clap, 1.0f, 1); // the live counter moves on to the second sample

    VidiEngine offline;
    offline.prepare (44100.0, 64);
    // Copying takes the settings and the bank but not the round-robin position.
    Engine::copySoundSource (live, offline.sources[clap]);
    const auto& copy = offline.sources[clap];
    EXPECT_EQ (copy.mode.load(), Engine::modeSample);
    EXPECT_EQ (copy.gainDb.load(), -3.0f);
    EXPECT_TRUE (copy.extras[1].enabled.load());
    EXPECT_EQ (copy.extras[1].tune.load(), 5.0f);
    EXPECT_EQ (copy.patch.get (Synth::Param::tonPitch), 321.0f);
    // Both sources hold the same bank object.
    EXPECT_EQ (Engine::snapshotBank (copy), Engine::snapshotBank (live));

    // The enabled extra layer uses the default patch; it is turned off in the copy so voice 0
    // holds the main sample.
    offline.sources[clap].extras[1].enabled = false;
    Engine::triggerHit (offline, clap, 1.0f, 1);
    // The copy starts its cycle at the first sample.
    EXPECT_EQ (offline.voices[0].sample->buffer.getSample (0, 0), 0.1f);
    Engine::triggerHit (*engine, clap, 1.0f, 2);
    // The live voice 0 is still busy with the first hit, so the second hit lands in voice 1 with
    // the live source's second sample.
    EXPECT_EQ (engine->voices[1].sample->buffer.getSample (0, 0), 0.2f);
}

// Settings that a damaged state or kit could carry never put anything but finite samples out.
TEST_F (EngineFixture, HostileSettingsStayFinite)
{
    const float nan = std::nanf ("");
    const float inf = std::numeric_limits<float>::infinity();
    auto& s = engine->sources[ride];
    s.mode = Engine::modeHybrid;
    s.patch.assign (tonalPatch());
    Engine::publishBank (s, bankOf ({ constantSample (2000, 0.5f) }));
    s.gainDb = 0.0f;
    s.pan = nan;
    s.velSense = nan;
    s.hybSynth = inf;
    s.hybSample = nan;
    // Three extra layers: layers 0 and 2 are sample layers, layer 1 is a synth; layer 0 has an
    // infinite gain and NaN tune, layer 1 an infinite tune, and every pan is minus infinity.
    for (int i = 0; i < 3; ++i)
    {
        auto& x = s.extras[(size_t) i];
        x.enabled = true;
        x.kind = i == 1 ? 0 : 1;
        x.gain = i == 0 ? inf : 0.5f;
        x.pan = -inf;
        x.tune = i == 0 ? nan : (i == 1 ? inf : 0.0f); // the last layer sounds
        x.patch.assign (tonalPatch());
        Engine::publishBank (x, bankOf ({ constantSample (2000, 0.5f) }));
    }

    // Velocities of NaN and plus and minus infinity must not put anything but finite values into
    // any voice; 0.5 adds a normal hit.
    for (float velocity : { nan, inf, -inf, 0.5f })
        Engine::triggerHit (*engine, ride, velocity, 3);

    const auto out = render (2, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << " " << i;
    // Some layer still sounds, so the check is not passed just by silence.
    EXPECT_GT (out.getMagnitude (0, 0, 4096), 0.0f);

    // With a NaN lane gain the hit gives no sound, and the output stays finite.
    s.gainDb = nan; // no lane gain at all: silent, still finite
    Engine::triggerHit (*engine, ride, 1.0f, 4);
    EXPECT_TRUE (std::isfinite (render (2, 512).getMagnitude (0, 512)));
}
