#include "AudioThreadLoop.h"
#include "StateTestSupport.h"

#include "plugin/UserContent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace StateTest;
using Parameters::LaneSettings;

namespace
{
void runOneBlock (TolvoAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

float raw (TolvoAudioProcessor& p, Inst lane, Parameters::LaneParam param)
{
    return p.laneParameters[(size_t) lane][(size_t) param]->load();
}

// Every lane's host parameters hold `expected` (snapped to their steps); true when all do.
bool parametersHold (TolvoAudioProcessor& p, const std::array<LaneSettings, kNumInst>& expected)
{
    bool all = true;
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        for (int k = 0; k < Parameters::kNumLaneParams; ++k)
        {
            const float value = raw (p, (Inst) lane, (Parameters::LaneParam) k);
            const float want = expected[(size_t) lane][(size_t) k];
            EXPECT_NEAR (value, want, 0.006f) << kTable[(size_t) lane].key << " " << k;
            all = all && std::abs (value - want) <= 0.006f;
        }
    }
    return all;
}

// A kit setting of every lane, differing by lane and by `variant`.
std::array<LaneSettings, kNumInst> kitSettings (int variant)
{
    std::array<LaneSettings, kNumInst> kit {};
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        const bool odd = ((lane + variant) % 2) == 1;
        kit[(size_t) lane] = { (float) ((lane + variant) % 3), odd ? -12.0f : 6.0f, odd ? -0.5f : 0.75f,
                               odd ? 0.25f : 0.5f,           odd ? 1.0f : 0.0f,   odd ? 0.0f : 1.0f,
                               odd ? 0.2f : 0.9f,            odd ? 0.4f : 0.1f };
    }
    return kit;
}
} // namespace

// The given values reach the parameters (snapped to their steps, the host told) and the engine
// agrees at once, before any block.
TEST (LaneParameters, SetTheHostParametersAndTheEngineAgrees)
{
    TolvoAudioProcessor processor;
    LaneSettings values { 2.0f, 1.234f, -0.456f, 0.3f, 1.0f, 0.0f, 0.25f, 0.9f };
    processor.setLaneParameters (tomL, values);

    EXPECT_EQ (processor.apvts.getParameter ("tomL.mode")->getCurrentValueAsText(), "Hybrid");
    EXPECT_NEAR (raw (processor, tomL, Parameters::gain), 1.2f, 1.0e-5f);
    EXPECT_NEAR (raw (processor, tomL, Parameters::pan), -0.46f, 1.0e-5f);

    const auto engine = Parameters::engineSettings (processor.engine.sources[tomL]);
    for (int k = 0; k < Parameters::kNumLaneParams; ++k)
        EXPECT_EQ (engine[(size_t) k], raw (processor, tomL, (Parameters::LaneParam) k)) << k;

    processor.setLaneParameters (noInst, values); // no lane: nothing
    EXPECT_EQ (processor.engine.sources[other].mode.load(), Engine::modeSynth);
}

// Kits applied while the audio thread plays, directly and as user kit files: a block that runs in
// between must not bring back the previous settings. The parameters hold the last kit; the engine
// holds what they hold once the host's next block has copied them (a block that read a parameter
// just before it changed may write the old value once more, and the block after puts it right).
TEST (LaneParameters, KitsAppliedDuringPlaybackReachTheParametersAndTheEngine)
{
    TemporaryHome home;
    TolvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    // Two user kit files with different lane settings.
    for (int variant = 0; variant < 2; ++variant)
    {
        TolvoAudioProcessor author;
        const auto kit = kitSettings (variant);
        for (int lane = 0; lane < kNumInst; ++lane)
            author.setLaneParameters ((Inst) lane, kit[(size_t) lane]);
        ASSERT_EQ (UserContent::saveKit (author, "kit " + juce::String (variant)), UserContent::Outcome::done);
    }

    {
        AudioThreadLoop audio (processor);

        for (int round = 0; round < 60; ++round)
        {
            const int variant = round % 2;
            const auto kit = kitSettings (variant);

            if (round % 4 == 0)
            {
                for (int lane = 0; lane < kNumInst; ++lane)
                    processor.setLaneParameters ((Inst) lane, kit[(size_t) lane]);
            }
            else
            {
                ASSERT_EQ (UserContent::loadKit (processor, "kit " + juce::String (variant)), UserContent::Outcome::done);
            }

            ASSERT_TRUE (parametersHold (processor, kit)) << "round " << round;
        }

        EXPECT_GT (audio.blocks.load(), 0);
    }

    runOneBlock (processor);
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        const auto engine = Parameters::engineSettings (processor.engine.sources[(size_t) lane]);
        for (int k = 0; k < Parameters::kNumLaneParams; ++k)
            EXPECT_EQ (engine[(size_t) k], raw (processor, (Inst) lane, (Parameters::LaneParam) k)) << lane << " " << k;
    }
}
