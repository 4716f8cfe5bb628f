#include "plugin/PluginProcessor.h"
#include "plugin/WavWriter.h"

#include "../core/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
Analysis::Hit hitAt (double time, Inst lane, Inst suggestion = other, float velocity = 1.0f)
{
    auto hit = Analysis::makeUserHit (1, time, lane, velocity);
    hit.suggestion = suggestion;
    return hit;
}

// First sample of either channel that is not silent, or -1.
int firstSound (const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (b.getSample (c, i) != 0.0f)
                return i;
    return -1;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

std::shared_ptr<const Engine::SampleData> clickSample (float level, int length)
{
    auto data = std::make_shared<Engine::SampleData>();
    data->buffer.setSize (1, length);
    for (int i = 0; i < length; ++i)
        data->buffer.setSample (0, i, level * (1.0f - (float) i / (float) length));
    data->sampleRate = 44100.0;
    return data;
}
} // namespace

TEST (Bounce, LengthFollowsTheLoopAndIsCapped)
{
    TolvoAudioProcessor p;
    struct Case { double duration; double rate; int samples; };
    const Case cases[] {
        { 0.0, 44100.0, 176400 },
        { -3.0, 44100.0, 176400 },
        { std::numeric_limits<double>::quiet_NaN(), 44100.0, 176400 },
        { 2.0, 44100.0, 88200 },
        { 2.00001, 44100.0, 88201 },
        { 1.0, 0.0, 44100 },                                          // no host rate yet
        { 1.0, std::numeric_limits<double>::infinity(), 44100 },
        { 1.0e9, 8000.0, 600 * 8000 },                                // an absurd saved duration
        { std::numeric_limits<double>::infinity(), 8000.0, 600 * 8000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.duration);
        p.analysisResult.duration = c.duration;
        const auto buffer = p.renderResynthAudio (c.rate);
        EXPECT_EQ (buffer.getNumChannels(), 2);
        EXPECT_EQ (buffer.getNumSamples(), c.samples);
        EXPECT_EQ (firstSound (buffer), -1); // no hits: silence
    }
}

// Each hit alone: where its sound starts, or -1 for none.
TEST (Bounce, HitsPlayOnTheirLaneAtTheirSample)
{
    TolvoAudioProcessor p;
    p.analysisResult.duration = 2.0;
    struct Case { const char* what; Analysis::Hit hit; int firstSample; };
    const Case cases[] {
        { "snare at 0.5 s",              hitAt (0.5, snare),                 22050 },
        { "other plays its suggestion",  hitAt (1.0, other, snare),          44100 },
        { "other and other: nothing",    hitAt (1.0, other, other),          -1 },
        { "no lane: nothing",            hitAt (1.0, noInst, snare),         -1 },
        { "after the end: last sample",  hitAt (5.0, kick),                  88199 },
        { "negative time: first sample", hitAt (-1.0, kick),                 0 },
        { "half a sample rounds up",     hitAt (100.5 / 44100.0, kick),      101 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.analysisResult.hits = { c.hit };
        const auto buffer = p.renderResynthAudio (44100.0);
        ASSERT_EQ (buffer.getNumSamples(), 88200);
        const int first = firstSound (buffer);
        if (c.firstSample < 0)
            EXPECT_EQ (first, -1);
        else
            EXPECT_TRUE (first >= c.firstSample && first <= c.firstSample + 2) << first;
    }
}

// The host parameters rule the lane settings, as in live playback. A change reaches the live engine
// only with the next audio block, which never comes while the device is stopped: the bounce must
// follow it all the same.
TEST (Bounce, MuteAndSoloFollowTheHostParametersAndMasterGainDoesNot)
{
    TolvoAudioProcessor p;
    p.analysisResult.duration = 1.0;
    p.analysisResult.hits = { hitAt (0.1, kick), hitAt (0.5, snare) };
    const auto setParam = [&p] (const char* id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    };

    const auto both = p.renderResynthAudio (44100.0);
    ASSERT_EQ (firstSound (both), 4410);

    // Muted lanes drop their triggers; a soloed lane drops everybody else's, the same way.
    setParam ("kick.mute", 1.0f);
    EXPECT_EQ (firstSound (p.renderResynthAudio (44100.0)), 22050);
    setParam ("kick.mute", 0.0f);

    setParam ("snare.mute", 1.0f);
    const auto snareMuted = p.renderResynthAudio (44100.0);
    setParam ("snare.mute", 0.0f);
    setParam ("kick.solo", 1.0f);
    EXPECT_TRUE (identical (p.renderResynthAudio (44100.0), snareMuted));
    setParam ("kick.solo", 0.0f);

    EXPECT_EQ (std::memcmp (snareMuted.getReadPointer (0), both.getReadPointer (0), sizeof (float) * 22050), 0);
    EXPECT_FALSE (identical (snareMuted, both));

    // A lane setting changed in the engine counts once it is pushed to its parameter.
    p.engine.sources[kick].mute = true;
    p.syncApvtsFromEngineSlot (kick);
    EXPECT_EQ (firstSound (p.renderResynthAudio (44100.0)), 22050);
    p.engine.sources[kick].mute = false;
    p.syncApvtsFromEngineSlot (kick);

    setParam ("masterGainDb", -24.0f);
    EXPECT_TRUE (identical (p.renderResynthAudio (44100.0), both));
}

// The bounce starts from a fresh engine: live playback in between (voices, round-robin positions)
// changes nothing, sample for sample.
TEST (Bounce, TwoBouncesAreBitIdenticalEvenAfterLivePlayback)
{
    TolvoAudioProcessor p;
    Engine::VelocityZone zone;
    zone.samples = { clickSample (0.9f, 3000), clickSample (0.3f, 2000) }; // round robin: two different hits
    Engine::publishBank (p.engine.sources[kick], std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { zone }));
    p.engine.sources[kick].mode = Engine::modeHybrid;
    p.syncApvtsFromEngineSlot (kick); // the parameters carry the lane settings into every block

    p.analysisResult.duration = 2.0;
    for (int i = 0; i < 8; ++i)
        p.analysisResult.hits.push_back (hitAt (0.25 * i, i % 2 == 0 ? kick : hatC));

    // Live playback: notes into the live engine through the audio callback. (Its first block also
    // brings the lane settings to their parameters' values, so the first bounce comes after it.)
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 17);
            p.processBlock (block, midi);
        }
    };

    play (1);
    const auto first = p.renderResynthAudio (48000.0);
    play (40);
    ASSERT_GT (p.engine.sources[kick].rr.counters[0].load(), 0u); // the live round robin moved on
    const auto second = p.renderResynthAudio (48000.0);
    EXPECT_TRUE (identical (first, second));
    EXPECT_NE (firstSound (first), -1);
}

TEST (Bounce, WavFileReadsBackAsTheBounce)
{
    TestAudio::ScratchDir dir;
    TolvoAudioProcessor p;
    p.analysisResult.duration = 1.5;
    p.analysisResult.hits = { hitAt (0.0, kick), hitAt (0.5, snare), hitAt (0.75, hatC, other, 0.5f) };

    const auto bounce = p.renderResynthAudio (48000.0);
    const auto target = dir.file ("bounce.wav");
    ASSERT_TRUE (writeWavFile (bounce, 48000.0, target));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    ASSERT_EQ (reader->lengthInSamples, 72000);

    juce::AudioBuffer<float> read (2, 72000);
    reader->read (&read, 0, 72000, 0, true, true);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 72000; ++i)
            worst = std::max (worst, std::abs (read.getSample (c, i) - juce::jlimit (-1.0f, 1.0f, bounce.getSample (c, i))));
    EXPECT_LE (worst, 1.5f / 8388608.0f);
}
