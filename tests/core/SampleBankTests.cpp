#include "TestAudioFiles.h"
#include "sound/ReleasePool.h"
#include "sound/SampleBank.h"

#include <gtest/gtest.h>

using namespace TestAudio;

namespace
{
std::shared_ptr<const Engine::SampleData> sampleOf (int frames, const juce::String& name = "s.wav")
{
    auto s = std::make_shared<Engine::SampleData>();
    s->buffer.setSize (1, frames);
    s->buffer.clear();
    s->fileName = name;
    return s;
}

Engine::VelocityZone zone (float lo, float hi, int samples)
{
    Engine::VelocityZone z { lo, hi, {} };
    for (int i = 0; i < samples; ++i)
        z.samples.push_back (sampleOf (10, juce::String (i)));
    return z;
}

void prepareCounters (Engine::RoundRobinState& rr)
{
    rr.counters = std::vector<std::atomic<juce::uint32>> (Engine::kRoundRobinCounters);
}

struct SlotLayer // the two fields a sample layer keeps its bank in
{
    juce::SpinLock bankLock;
    std::shared_ptr<const Engine::SampleBank> bank;
};
} // namespace

TEST (SampleBank, DropsEmptyZonesAndSortsByLowerBound)
{
    Engine::SampleBank bank ({ zone (0.5f, 1.0f, 1), zone (0.0f, 0.5f, 2), zone (0.2f, 0.3f, 0) });
    ASSERT_EQ (bank.zones.size(), 2u);
    EXPECT_EQ (bank.zones[0].lo, 0.0f);
    EXPECT_EQ (bank.zones[0].samples.size(), 2u);
    EXPECT_EQ (bank.zones[1].lo, 0.5f);

    Engine::SampleBank onlyEmpty ({ zone (0.0f, 1.0f, 0), zone (0.2f, 0.1f, 0) });
    EXPECT_TRUE (onlyEmpty.zones.empty());

    // A reversed zone is kept as it is.
    Engine::SampleBank reversed ({ zone (0.8f, 0.2f, 1) });
    ASSERT_EQ (reversed.zones.size(), 1u);
    EXPECT_EQ (reversed.zones[0].hi, 0.2f);
}

TEST (SampleBank, ZoneChoiceTable)
{
    const Engine::SampleBank halves ({ zone (0.5f, 1.0f, 1), zone (0.0f, 0.5f, 1) });
    const Engine::SampleBank gap ({ zone (0.75f, 1.0f, 1), zone (0.0f, 0.25f, 1) });
    const Engine::SampleBank empty ({});

    struct Case { const Engine::SampleBank* bank; float velocity; int zone; };
    const Case cases[] = {
        { &halves, 0.5f, 0 },   // shared bound goes to the lower zone
        { &halves, 0.0f, 0 },
        { &halves, 0.51f, 1 },
        { &halves, 1.0f, 1 },
        { &halves, 1.5f, 1 },   // above every zone: the nearest
        { &halves, -0.5f, 0 },
        { &gap, 0.5f, 0 },      // equally near both: the first in lo order, [0, 0.25]
        { &gap, 0.6f, 1 },
        { &gap, 0.4f, 0 },
        { &empty, 0.5f, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Engine::chooseZone (*c.bank, c.velocity), c.zone) << "velocity " << c.velocity;
}

TEST (SampleBank, RoundRobinCyclesPerZone)
{
    auto three = zone (0.0f, 1.0f, 3);
    Engine::RoundRobinState rr;

    // Before counters exist every zone plays its first sample.
    EXPECT_EQ (Engine::pickRoundRobin (three, 0, rr), &three.samples[0]);
    EXPECT_EQ (Engine::pickRoundRobin (three, 0, rr), &three.samples[0]);

    prepareCounters (rr);
    const int expected[] = { 0, 1, 2, 0, 1, 2, 0 };
    for (int e : expected)
        EXPECT_EQ (Engine::pickRoundRobin (three, 0, rr), &three.samples[(size_t) e]);

    // Zone 1 has a counter of its own; zone 16 and above always plays the first sample.
    EXPECT_EQ (Engine::pickRoundRobin (three, 1, rr), &three.samples[0]);
    EXPECT_EQ (Engine::pickRoundRobin (three, 1, rr), &three.samples[1]);
    EXPECT_EQ (Engine::pickRoundRobin (three, 16, rr), &three.samples[0]);
    EXPECT_EQ (Engine::pickRoundRobin (three, 16, rr), &three.samples[0]);

    // A single sample leaves the counter alone.
    auto single = zone (0.0f, 1.0f, 1);
    EXPECT_EQ (Engine::pickRoundRobin (single, 2, rr), &single.samples[0]);
    EXPECT_EQ (rr.counters[2].load(), 0u);
    EXPECT_EQ (Engine::pickRoundRobin (zone (0.0f, 1.0f, 0), 0, rr), nullptr);

    // The counter wraps in unsigned arithmetic.
    rr.counters[3] = 0xFFFFFFFFu;
    EXPECT_EQ (Engine::pickRoundRobin (three, 3, rr), &three.samples[0xFFFFFFFFu % 3]);
    EXPECT_EQ (Engine::pickRoundRobin (three, 3, rr), &three.samples[0]);
}

TEST (SampleBank, DroppedFilesMakeEqualZonesInDropOrder)
{
    const auto three = Engine::makeDroppedBank ({ sampleOf (5, "a"), sampleOf (5, "b"), sampleOf (5, "c") });
    ASSERT_NE (three, nullptr);
    ASSERT_EQ (three->zones.size(), 3u);
    EXPECT_EQ (three->zones[0].lo, 0.0f);
    EXPECT_EQ (three->zones[0].hi, 0.33333334f);
    EXPECT_EQ (three->zones[1].lo, 0.33333334f);
    EXPECT_EQ (three->zones[1].hi, 0.6666667f);
    EXPECT_EQ (three->zones[2].lo, 0.6666667f);
    EXPECT_EQ (three->zones[2].hi, 1.0f);

    EXPECT_EQ (Engine::makeDroppedBank ({}), nullptr);
    EXPECT_EQ (Engine::makeDroppedBank ({ nullptr, nullptr }), nullptr);

    // Real files: the second one cannot be decoded, the rest keep their order.
    ScratchDir scratch;
    juce::WavAudioFormat wav;
    std::vector<juce::File> files { scratch.file ("1.wav"), scratch.file ("2.wav"), scratch.file ("3.wav"), scratch.file ("4.wav") };
    for (size_t i : { 0u, 2u, 3u })
        ASSERT_TRUE (writeWithFormat (wav, files[i], makeSignal (1, 100), 44100.0, 16));
    files[1].replaceWithText ("broken");

    const auto bank = Engine::loadDroppedBank (files);
    ASSERT_NE (bank, nullptr);
    ASSERT_EQ (bank->zones.size(), 3u);
    const char* names[] = { "1.wav", "3.wav", "4.wav" };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (bank->zones[i].samples[0]->fileName, names[i]);
        EXPECT_FLOAT_EQ (bank->zones[i].hi - bank->zones[i].lo, 1.0f / 3.0f);
    }

    EXPECT_EQ (Engine::loadDroppedBank ({ files[1], scratch.file ("none.wav") }), nullptr);
}

// A replaced bank and its samples outlive every holder on the audio side and are freed by collect().
TEST (SampleBank, ReplacedBanksAreFreedOffTheAudioThread)
{
    auto& pool = Engine::releasePool();
    pool.collect();
    const auto pendingBefore = pool.pendingCount();

    SlotLayer layer;
    auto first = std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { zone (0.0f, 1.0f, 2) });
    std::weak_ptr<const Engine::SampleBank> firstWatch = first;
    std::weak_ptr<const Engine::SampleData> sampleWatch = first->zones[0].samples[1];
    Engine::publishBank (layer, std::move (first));

    // The audio side: a trigger's snapshot and a voice's reference to one sample.
    auto snapshot = Engine::snapshotBank (layer);
    auto voiceSample = snapshot->zones[0].samples[1];

    Engine::publishBank (layer, Engine::makeDroppedBank ({ sampleOf (5) }));
    EXPECT_EQ (Engine::snapshotBank (layer)->zones[0].samples[0]->buffer.getNumSamples(), 5);

    snapshot.reset();               // the trigger drops its snapshot: not the last holder
    EXPECT_FALSE (firstWatch.expired());
    pool.collect();                 // bank goes, the sample still plays
    EXPECT_TRUE (firstWatch.expired());
    EXPECT_FALSE (sampleWatch.expired());
    EXPECT_EQ (voiceSample.use_count(), 2);

    voiceSample.reset();            // the voice ends: still not the last holder
    EXPECT_FALSE (sampleWatch.expired());
    pool.collect();
    EXPECT_TRUE (sampleWatch.expired());
    EXPECT_EQ (pool.pendingCount(), pendingBefore);
}

// One bank published into two layers is retired twice, once by each replacement; it must still be
// freed once both layers have let go.
TEST (SampleBank, ABankSharedByTwoLayersIsFreedAfterBothReplaceIt)
{
    auto& pool = Engine::releasePool();
    pool.collect();
    const auto pendingBefore = pool.pendingCount();

    SlotLayer a, b;
    auto shared = std::make_shared<const Engine::SampleBank> (std::vector<Engine::VelocityZone> { zone (0.0f, 1.0f, 1) });
    std::weak_ptr<const Engine::SampleBank> bankWatch = shared;
    std::weak_ptr<const Engine::SampleData> sampleWatch = shared->zones[0].samples[0];
    Engine::publishBank (a, shared);
    Engine::publishBank (b, std::move (shared));

    Engine::publishBank (a, nullptr);
    pool.collect();
    EXPECT_FALSE (bankWatch.expired()); // layer b still plays it

    Engine::publishBank (b, nullptr);
    pool.collect();
    EXPECT_TRUE (bankWatch.expired());
    EXPECT_TRUE (sampleWatch.expired());
    EXPECT_EQ (pool.pendingCount(), pendingBefore);
}
