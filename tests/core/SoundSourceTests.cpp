/*
 * Tests the value helpers of the sound engine and the copying of a sound source. laneAmp converts
 * decibels to gain with a floor, effectiveVelocity blends velocity by sensitivity, and
 * chokeGroupFor assigns choke groups. copySoundSource must carry settings, both patches and the
 * published sample banks into another source, while round-robin counters stay behind.
 */
#include "sound/SoundSource.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SoundSourceValues, GainVelocityAndChokeGroup)
{
    // laneAmp gives exactly 1 at 0 dB and exactly 0 at or below -100 dB. Just above that floor it
    // is 10^(dB * 0.05), so -99.9 dB gives about 1.0e-5.
    EXPECT_EQ (Engine::laneAmp (0.0f), 1.0f);
    EXPECT_EQ (Engine::laneAmp (-100.0f), 0.0f);
    EXPECT_EQ (Engine::laneAmp (-140.0f), 0.0f);
    EXPECT_EQ (Engine::laneAmp (-99.9f), std::pow (10.0f, -99.9f * 0.05f));
    EXPECT_NEAR (Engine::laneAmp (-99.9f), std::pow (10.0, -4.995), 1.0e-9);

    // With sensitivity 0 every velocity plays at 1. Sensitivity 0.5 on velocity 0.2 gives 1 - 0.5
    // * (1 - 0.2) = 0.6. Sensitivity 1 passes the velocity through, velocities above 1 are capped
    // at 1, and sensitivity 4 acts like 1.
    EXPECT_EQ (Engine::effectiveVelocity (0.3f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (Engine::effectiveVelocity (0.2f, 0.5f), 0.6f);
    EXPECT_FLOAT_EQ (Engine::effectiveVelocity (0.2f, 1.0f), 0.2f);
    EXPECT_FLOAT_EQ (Engine::effectiveVelocity (1.7f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (Engine::effectiveVelocity (0.2f, 4.0f), 0.2f);

    // Only the two hat lanes share choke group 1; every other lane has -1.
    for (int lane = 0; lane < kNumInst; ++lane)
        EXPECT_EQ (Engine::chokeGroupFor ((Inst) lane), lane == hatC || lane == hatO ? 1 : -1);
}

TEST (SoundSourceValues, CopyTakesSettingsPatchesAndBanks)
{
    Engine::SoundSource from, to;
    from.mode = Engine::modeHybrid;
    from.hybSynth = 0.3f;
    from.hybSample = 0.4f;
    from.gainDb = -12.0f;
    from.pan = -0.25f;
    from.mute = true;
    from.solo = true;
    from.velSense = 0.5f;
    from.patch.set (Synth::Param::nzDecay, 123.0f);
    from.extras[2].enabled = true;
    from.extras[2].kind = 1;
    from.extras[2].gain = 0.5f;
    from.extras[2].pan = 0.1f;
    from.extras[2].tune = -7.0f;
    from.extras[2].patch.set (Synth::Param::mtFreq, 444.0f);

    // One bank holding a single one-channel, four-frame sample is published to both the source and
    // its extra slot 2.
    auto sample = std::make_shared<Engine::SampleData>();
    sample->buffer.setSize (1, 4);
    const auto bank = Engine::makeDroppedBank ({ sample });
    Engine::publishBank (from, bank);
    Engine::publishBank (from.extras[2], bank);
    // Sixteen round-robin counters, the first set to 5, so the test can show they are not copied.
    from.rr.counters = std::vector<std::atomic<juce::uint32>> (16);
    from.rr.counters[0] = 5;

    Engine::copySoundSource (from, to);
    EXPECT_EQ (to.mode.load(), Engine::modeHybrid);
    EXPECT_EQ (to.hybSynth.load(), 0.3f);
    EXPECT_EQ (to.hybSample.load(), 0.4f);
    EXPECT_EQ (to.gainDb.load(), -12.0f);
    EXPECT_EQ (to.pan.load(), -0.25f);
    EXPECT_TRUE (to.mute.load());
    EXPECT_TRUE (to.solo.load());
    EXPECT_EQ (to.velSense.load(), 0.5f);
    EXPECT_EQ (to.patch.snapshot(), from.patch.snapshot());
    // The copy must point to the very same bank, while extra slot 0, which never had one, stays
    // null.
    EXPECT_EQ (Engine::snapshotBank (to), bank);
    EXPECT_TRUE (to.rr.counters.empty()); // counters stay the copy's own

    const auto& x = to.extras[2];
    EXPECT_TRUE (x.enabled.load());
    EXPECT_EQ (x.kind.load(), 1);
    EXPECT_EQ (x.gain.load(), 0.5f);
    EXPECT_EQ (x.pan.load(), 0.1f);
    EXPECT_EQ (x.tune.load(), -7.0f);
    EXPECT_EQ (x.patch.get (Synth::Param::mtFreq), 444.0f);
    EXPECT_EQ (Engine::snapshotBank (x), bank);
    EXPECT_EQ (Engine::snapshotBank (to.extras[0]), nullptr);
}
