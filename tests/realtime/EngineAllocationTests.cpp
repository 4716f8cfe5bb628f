// The audio path of the playback engine allocates and frees nothing: every heap call made on the
// thread under test inside a counting scope is counted by the shared replaced allocator.
#include "sound/ClassPatches.h"
#include "sound/ReleasePool.h"
#include "sound/VidiEngine.h"
#include "support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

using CountingAllocator::allocations;
using CountingAllocator::frees;

namespace
{
std::shared_ptr<const Engine::SampleData> noiseSample (int frames, int channels, juce::uint32 seed)
{
    auto s = std::make_shared<Engine::SampleData>();
    s->buffer.setSize (channels, frames);
    juce::Random random ((juce::int64) seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            s->buffer.setSample (c, i, random.nextFloat() - 0.5f);
    s->sampleRate = 44100.0;
    return s;
}

// Two velocity zones, the upper one with three round-robin samples.
std::shared_ptr<const Engine::SampleBank> layeredBank (juce::uint32 seed)
{
    std::vector<Engine::VelocityZone> zones {
        { 0.0f, 0.5f, { noiseSample (6000, 1, seed) } },
        { 0.5f, 1.0f, { noiseSample (9000, 2, seed + 1), noiseSample (3000, 1, seed + 2), noiseSample (12000, 2, seed + 3) } },
    };
    return std::make_shared<const Engine::SampleBank> (std::move (zones));
}

} // namespace

// The replaced allocator is the one in use, and it sees what happens inside a counting scope.
TEST (EngineRealtime, CounterSeesHeapUse)
{
    CountingAllocator::reset();
    {
        CountingAllocator::Scope scope;
        auto block = std::make_unique<std::vector<float>> (100);
        block.reset();
    }
    EXPECT_EQ (allocations.load(), 2);
    EXPECT_EQ (frees.load(), 2);
}

TEST (EngineRealtime, TriggeringAndRenderingNeverTouchTheHeap)
{
    CountingAllocator::reset();
    auto engine = std::make_unique<Engine::VidiEngine>();
    engine->prepare (48000.0, 256);

    // Every kind of layer: synth, sample, hybrid, hats that choke, both kinds of extra layer.
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        auto& s = engine->sources[(size_t) lane];
        s.patch.assign (Synth::classDefault ((Inst) lane));
        s.mode = lane % 3; // sample, synth, hybrid in turn
        s.pan = (float) (lane % 5) * 0.4f - 0.8f;
        Engine::publishBank (s, layeredBank ((juce::uint32) lane * 10));
    }
    auto& tom = engine->sources[tomL];
    tom.extras[0].enabled = true;
    tom.extras[0].patch.assign (Synth::classDefault (crash));
    tom.extras[0].tune = -5.0f;
    tom.extras[1].enabled = true;
    tom.extras[1].kind = 1;
    tom.extras[1].tune = 7.0f;
    Engine::publishBank (tom.extras[1], layeredBank (999));

    // Meanwhile the message thread keeps replacing banks under the playing voices.
    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread publisher ([&] {
        juce::uint32 seed = 5000;
        while (! stop)
        {
            for (auto lane : { snare, hatO, tomL })
                Engine::publishBank (engine->sources[lane], layeredBank (seed++));
            Engine::publishBank (engine->sources[tomL].extras[1], layeredBank (seed++));
            Engine::releasePool().collect();
            ++rounds;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    while (rounds.load() == 0) // the audio side starts once the replacing is under way
        std::this_thread::yield();

    juce::AudioBuffer<float> stereo (2, 256), mono (1, 256);
    juce::uint32 seq = 1;
    int blocks = 0;

    {
        CountingAllocator::Scope scope;

        for (; blocks < 1500; ++blocks)
        {
            auto& out = blocks % 7 == 0 ? mono : stereo;
            const int n = blocks % 3 == 0 ? 64 : 256;
            out.clear();
            int cursor = 0;

            // Several hits per block at different offsets, so voices are stolen all the time.
            for (int hit = 0; hit < 4; ++hit)
            {
                const int offset = (hit * n) / 4;
                engine->renderNextBlock (out, cursor, offset - cursor);
                cursor = offset;
                const auto lane = (Inst) ((blocks * 4 + hit) % kNumInst);
                Engine::triggerHit (*engine, lane, (float) ((seq * 37) % 100) / 100.0f, seq);
                seq += 4;
            }
            engine->renderNextBlock (out, cursor, n - cursor);
        }
    }

    stop = true;
    publisher.join();

    EXPECT_GT (engine->stampCounter, 96u * 20u); // the pool was stolen from many times over
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
}
