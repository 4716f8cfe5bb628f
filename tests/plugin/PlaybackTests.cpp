// The audio callback in-process: the loop preview against a fake host play head, MIDI notes,
// "Original" playback and master gain. Triggers are read from the processor's block trigger list,
// which holds exactly what the block started.
#include "plugin/PluginProcessor.h"
#include "plugin/PreviewClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace
{
// The host rate differs from the 44.1 kHz at which OriginalPlayback's audio is read, so that
// reading advances by a fractional step.
constexpr double kRate = 48000.0;
constexpr double kBpm = 120.0;
constexpr double kSamplesPerBeat = kRate * 60.0 / kBpm;   // 24000

// A host play head. When present is false it returns no position at all.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    // Overwrites only the position, tempo and play state, leaving any other fields as they were.
    void set (double ppq, double bpm = kBpm, bool isPlaying = true)
    {
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        info.setIsPlaying (isPlaying);
    }

    PositionInfo info;
    bool present = true;
};

// A 4-beat loop of sixteenth notes at 120 BPM. Each hit gets its own velocity, so a trigger tells
// which hit it came from.
GroovePreset sixteenthLoop()
{
    GroovePreset g;
    g.name = "Test Sixteenths";
    g.category = "Test";
    g.bpm = kBpm;
    g.loopBeats = 4.0;
    const Inst lanes[] { kick, hatC, snare, hatC };
    // Hit times are in seconds. A 0.125 s step at 120 BPM is a sixteenth, so 16 hits fill 2 s,
    // which is 4 beats. Velocities run from 1/32 to 16/32.
    for (int i = 0; i < 16; ++i)
        g.hits.push_back ({ i * 0.125, lanes[i % 4], (float) (i + 1) / 32.0f });
    return g;
}

// Inverts the velocity coding: 5/32 gives round(5.0) - 1 = hit 4. The rounding absorbs float
// error.
int hitIndexOf (const TolvoAudioProcessor::Trigger& t) { return (int) std::lround (t.velocity * 32.0f) - 1; }

struct Fired
{
    // Absolute sample position in the fixture's running clock, not an offset within a block.
    long long sample;
    int hit;
};

class Playback : public ::testing::Test
{
protected:
    void SetUp() override { prepare (1024); }

    // Sets the rate both in the processor's own details and through prepareToPlay, then attaches
    // the fake play head.
    void prepare (int maxBlock)
    {
        processor.setRateAndBufferSizeDetails (kRate, maxBlock);
        processor.prepareToPlay (kRate, maxBlock);
        processor.setPlayHead (&head);
    }

    void setParameter (const juce::String& id, float raw)
    {
        auto* p = processor.apvts.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (raw));
    }

    void resynth (const GroovePreset& groove)
    {
        processor.applyGrooveData (groove);
        // previewMode 0 plays the synthesised hit preview; OriginalPlayback uses 1 for the loop
        // audio.
        processor.previewMode = 0;
    }

    // One block of `n` samples starting at absolute sample `clock`; returns the loop triggers.
    std::vector<Fired> block (int n)
    {
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        std::vector<Fired> fired;
        // Trigger offsets are within the block, so the clock at the block's start is added to make
        // them absolute.
        for (const auto& t : processor.blockTriggers)
            fired.push_back ({ clock + t.offset, hitIndexOf (t) });
        clock += n;
        return fired;
    }

    // Runs `total` samples with a host that plays on steadily from `startPpq`, block sizes from `sizes`.
    std::vector<Fired> runSynced (long long total, double startPpq, const std::function<int (int)>& sizes)
    {
        std::vector<Fired> fired;
        const long long origin = clock;
        for (int index = 0; clock - origin < total; ++index)
        {
            // The last block is cut short so the run covers exactly `total` samples.
            const int n = (int) std::min<long long> (sizes (index), total - (clock - origin));
            // Before each block the host reports startPpq plus the samples played so far in beats,
            // a steady transport with no jumps.
            head.set (startPpq + (double) (clock - origin) / kSamplesPerBeat);
            const auto f = block (n);
            fired.insert (fired.end(), f.begin(), f.end());
        }
        return fired;
    }

    std::vector<Fired> runFree (long long total, const std::function<int (int)>& sizes)
    {
        std::vector<Fired> fired;
        const long long origin = clock;
        for (int index = 0; clock - origin < total; ++index)
        {
            // The same as runSynced, but the play head is left as it is.
            const auto f = block ((int) std::min<long long> (sizes (index), total - (clock - origin)));
            fired.insert (fired.end(), f.begin(), f.end());
        }
        return fired;
    }

    // Every hit must start exactly once per pass, within a sample of its place on the timeline
    // that starts at beat `startBeat` at absolute sample `origin`.
    static void expectEveryHitOncePerPass (const std::vector<Fired>& fired, long long origin, long long total,
                                           double startBeat, const GroovePreset& groove)
    {
        // For example, 4 beats × 24000 gives 96000 samples per pass.
        const double loopSamples = groove.loopBeats * kSamplesPerBeat;
        std::map<int, std::vector<long long>> byHit;
        for (const auto& f : fired)
            if (f.sample < origin + total)
                byHit[f.hit].push_back (f.sample);

        for (int i = 0; i < (int) groove.hits.size(); ++i)
        {
            std::vector<double> expected;
            const double hitSample = groove.hits[(size_t) i].time * kRate;
            // Moves the hit to its first start at or after the origin. With startBeat 1.3, hit 0
            // lands at 0 - 31200, which becomes 64800 after one pass is added. The -0.5 keeps a
            // hit that falls exactly on the origin.
            double first = hitSample - startBeat * kSamplesPerBeat;
            while (first < -0.5)
                first += loopSamples;
            // One expected start per pass, up to the end of the window.
            for (double at = first; at < (double) total - 0.5; at += loopSamples)
                expected.push_back ((double) origin + at);

            const auto& got = byHit[i];
            // A count mismatch means a start was missed or doubled, so the per-pass comparison
            // stops here.
            ASSERT_EQ (got.size(), expected.size()) << "hit " << i;
            for (size_t k = 0; k < got.size(); ++k)
                EXPECT_NEAR ((double) got[k], expected[k], 1.0) << "hit " << i << " pass " << k;
        }
    }

    TolvoAudioProcessor processor;
    FakePlayHead head;
    // Counts every sample the fixture has processed. It is never reset, so each sub-run takes its
    // origin from it.
    long long clock = 0;
};

//==============================================================================================
TEST_F (Playback, FreeRunningPlaysEveryHitOncePerPassAtAnyBlockSize)
{
    const auto groove = sixteenthLoop();
    for (int size : { 32, 64, 512, 1024, 1, 37, 333, 1000 })
    {
        SCOPED_TRACE (size);
        // Reapplied for every size, together with the restart request, so each size starts from
        // beat 0 of the loop.
        resynth (groove);
        processor.restartRequested = true;
        processor.playing = true;

        const long long origin = clock;
        // 3.5 × 96000 = 336000 samples. Hits in the first half of the loop expect four starts, and
        // hits in the second half expect three.
        const long long total = (long long) (3.5 * 4.0 * kSamplesPerBeat);   // three and a half passes
        const auto fired = runFree (total, [size] (int) { return size; });
        expectEveryHitOncePerPass (fired, origin, total, 0.0, groove);
    }
}

TEST_F (Playback, SyncedPlaysEveryHitOncePerPassAtSteadyAndMixedBlockSizes)
{
    setParameter ("syncToHost", 1.0f);
    const auto groove = sixteenthLoop();
    resynth (groove);

    // The last pattern gives lengths from 1 to 1023 that change from block to block.
    const std::vector<std::function<int (int)>> patterns {
        [] (int) { return 32; },
        [] (int) { return 64; },
        [] (int) { return 512; },
        [] (int) { return 1024; },
        [] (int) { return 441; },
        // A host that alternates short and long blocks re-locks on every change of length.
        [] (int i) { return i % 2 == 0 ? 64 : 1024; },
        [] (int i) { return 1 + (i * 7919) % 1023; },
    };

    for (size_t p = 0; p < patterns.size(); ++p)
    {
        SCOPED_TRACE (p);
        processor.restartRequested = true;
        const double startPpq = 17.3;   // 1.3 beats into the fifth bar
        const long long origin = clock;
        const long long total = (long long) (3.0 * 4.0 * kSamplesPerBeat);
        const auto fired = runSynced (total, startPpq, patterns[p]);
        // 17.3 beats into a 4-beat loop is beat 1.3, which is where the expectations start.
        expectEveryHitOncePerPass (fired, origin, total, std::fmod (startPpq, 4.0), groove);

        // Stop between patterns so the next one locks afresh.
        head.set (0.0, kBpm, false);
        // One block with the host stopped, so the next pattern locks from a standing start.
        block (64);
    }
}

TEST_F (Playback, JumpRelocksAtOnceAndPlaysTheHitAtTheNewPosition)
{
    setParameter ("syncToHost", 1.0f);
    resynth (sixteenthLoop());

    // Plays 1.1 beats first so the processor is already locked before the jumps.
    runSynced ((long long) (1.1 * kSamplesPerBeat), 0.0, [] (int) { return 512; });

    // Jumps onto hit 8 (beat 2): exactly, a hair past it (host rounding) and a hair before it.
    for (double target : { 6.0, 10.0 + 1.0e-6, 14.0 - 1.0e-6 })
    {
        SCOPED_TRACE (target);
        head.set (target);
        const auto fired = block (512);
        ASSERT_FALSE (fired.empty());
        EXPECT_EQ (fired.front().hit, 8);
        // The jumped-to hit must start at the first sample of the block that reports the jump.
        EXPECT_EQ (fired.front().sample, clock - 512);
        // Host rounding on either side of the hit must not start it twice.
        EXPECT_EQ (std::count_if (fired.begin(), fired.end(), [] (const Fired& f) { return f.hit == 8; }), 1);

        // Playing on from there keeps every hit to one start per pass.
        const long long origin = clock;
        // Continues from one block past the target, because 512 samples are 512/24000 of a beat.
        const auto more = runSynced ((long long) (4.5 * kSamplesPerBeat), target + 512.0 / kSamplesPerBeat,
                                     [] (int) { return 512; });
        const double startBeat = std::fmod (target, 4.0) + 512.0 / kSamplesPerBeat;
        expectEveryHitOncePerPass (more, origin, (long long) (4.5 * kSamplesPerBeat), startBeat, sixteenthLoop());
    }
}

TEST_F (Playback, NegativeHostPositionWrapsIntoTheLoop)
{
    setParameter ("syncToHost", 1.0f);
    resynth (sixteenthLoop());
    head.set (-1.0);
    block (480);   // 0.02 beat
    // -1 beat wraps to beat 3 of the 4-beat loop, and 480 samples add 0.02 beats.
    EXPECT_NEAR (processor.playBeat, 3.02, 1.0e-9);
}

TEST_F (Playback, TransportStatesFollowSyncAndPlaySwitch)
{
    resynth (sixteenthLoop());

    // With sync on, only the host transport counts.
    setParameter ("syncToHost", 1.0f);
    processor.playing = true;
    // The play switch is on, but with sync on a stopped host means silence, and so does a host
    // with no position.
    head.set (0.0, kBpm, false);
    EXPECT_TRUE (block (256).empty());
    head.present = false;
    EXPECT_TRUE (block (256).empty());

    // Sync on, playing host without a position: free-running from the loop's own position.
    head.present = true;
    // A cleared info has no ppq, so the only thing the host reports is that it is playing.
    head.info = {};
    head.info.setIsPlaying (true);
    processor.restartRequested = true;
    EXPECT_FALSE (block (256).empty());
    // With no position there is nothing to lock to, so the loop runs from its own position.
    EXPECT_FALSE (processor.hostLocked);

    // Sync off, play switch off: stopped, position kept.
    setParameter ("syncToHost", 0.0f);
    processor.playing = false;
    const double kept = processor.playBeat;
    EXPECT_TRUE (block (256).empty());
    // Stopping keeps the play position exactly, with no rounding or reset.
    EXPECT_EQ (processor.playBeat, kept);
}

TEST_F (Playback, BrokenHostValuesNeitherHangNorFlood)
{
    setParameter ("syncToHost", 1.0f);
    resynth (sixteenthLoop());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { double ppq; double bpm; };
    // NaN and infinite positions, a NaN tempo, an extreme tempo, and huge positions paired with
    // negative or infinite tempi.
    for (const auto c : { Case { nan, kBpm }, Case { inf, kBpm }, Case { 1.0, nan }, Case { 1.0, 1.0e12 },
                          Case { 1.0e300, -5.0 }, Case { -1.0e300, inf } })
    {
        for (int i = 0; i < 8; ++i)
        {
            head.set (c.ppq, c.bpm);
            const auto fired = block (1024);
            // 1024 samples at 120 BPM cover less than a beat: at most five sixteenths plus a caught-up one.
            EXPECT_LE (fired.size(), 6u);
            // Whatever the host reports, the play position stays a finite beat inside the 4-beat
            // loop.
            EXPECT_TRUE (std::isfinite (processor.playBeat));
            EXPECT_GE (processor.playBeat, 0.0);
            EXPECT_LT (processor.playBeat, 4.0);
        }
    }
}

TEST_F (Playback, AbsurdSnapshotValuesStayInRange)
{
    processor.previewMode = 0;
    processor.playing = true;

    // A loop state from a damaged file: tempo and length far outside any loop, hits at odd places.
    auto set = std::make_shared<TolvoAudioProcessor::PreviewSet>();
    set->bpm = 1.0e9;
    set->loopBeats = 1.0e-9;
    for (double beat : { 0.0, 0.1, std::numeric_limits<double>::quiet_NaN(), -3.0, 1.0e300 })
        set->hits.push_back ({ beat, kick, 1.0f });
    processor.previewHits.store (set);

    // Trigger count summed over 20 blocks of 1024 samples.
    size_t total = 0;
    for (int i = 0; i < 20; ++i)
        total += block (1024).size();

    // Read as a quarter-beat loop at 120 BPM: 7500 samples, two playable hits per pass.
    const double passes = 20.0 * 1024.0 / 6000.0;
    // 20480 samples over 6000 per pass is about 3.41 passes, so about 6.8 triggers, within two.
    EXPECT_NEAR ((double) total, 2.0 * passes, 2.0);
}

TEST_F (Playback, ShortLoopPlaysSeveralTimesInOneBlockAndLoopEndWraps)
{
    GroovePreset g;
    g.bpm = kBpm;
    g.loopBeats = 0.1;   // played as a quarter beat: 6000 samples
    g.hits = { { 0.0, kick, 1.0f / 32.0f } };
    resynth (g);
    processor.playing = true;
    processor.restartRequested = true;

    // 16384 samples hold starts at 0, 6000 and 12000. The next start, at 18000, falls past the
    // block.
    const auto fired = block (16384);
    ASSERT_EQ (fired.size(), 3u);
    EXPECT_EQ (fired[0].sample, 0);
    EXPECT_EQ (fired[1].sample, 6000);
    EXPECT_EQ (fired[2].sample, 12000);
}

TEST_F (Playback, RestartGoesBackToTheLoopStart)
{
    resynth (sixteenthLoop());
    processor.playing = true;
    // 30000 samples leave the loop partway into its first pass, so hit 0 is not due when the
    // restart comes.
    runFree (30000, [] (int) { return 512; });
    processor.restartRequested = true;
    const auto fired = block (512);
    ASSERT_FALSE (fired.empty());
    EXPECT_EQ (fired.front().hit, 0);
    EXPECT_EQ (fired.front().sample, clock - 512);
}

//==============================================================================================
TEST_F (Playback, MidiNotesTriggerTheirLanes)
{
    processor.noteMap[(int) snare] = 36;   // kick's note too: the lower lane wins

    juce::MidiBuffer midi;
    // The -5 offset is clamped to the block's first sample, and velocity 127 maps to 1.0. Channel
    // 10 still triggers.
    midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), -5);
    // Note 42 maps to hatC at offset 100, with velocity 64/127.
    midi.addEvent (juce::MidiMessage::noteOn (1, 42, (juce::uint8) 64), 100);
    midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 0), 120);    // velocity 0: nothing
    midi.addEvent (juce::MidiMessage::noteOff (1, 42), 130);
    midi.addEvent (juce::MidiMessage::noteOn (1, 99, (juce::uint8) 100), 140);   // no lane
    // An offset past the 256-sample block is clamped to its last sample. The note-off, the
    // velocity-0 note and the unmapped note start nothing.
    midi.addEvent (juce::MidiMessage::noteOn (1, 46, (juce::uint8) 1), 5000);

    juce::AudioBuffer<float> buffer (2, 256);
    processor.processBlock (buffer, midi);

    const auto& t = processor.blockTriggers;
    ASSERT_EQ (t.size(), 3u);
    EXPECT_EQ (t[0].inst, kick);
    EXPECT_EQ (t[0].offset, 0);
    EXPECT_FLOAT_EQ (t[0].velocity, 1.0f);
    EXPECT_EQ (t[1].inst, hatC);
    EXPECT_EQ (t[1].offset, 100);
    EXPECT_FLOAT_EQ (t[1].velocity, 64.0f / 127.0f);
    EXPECT_EQ (t[2].inst, hatO);
    EXPECT_EQ (t[2].offset, 255);
    // Each trigger's sequence number is one more than the previous trigger's.
    EXPECT_EQ (t[1].seq, t[0].seq + 1);
    EXPECT_EQ (t[2].seq, t[1].seq + 1);
}

TEST_F (Playback, TriggersBeyondTheReservedCapacityAreDropped)
{
    juce::MidiBuffer midi;
    // One hundred note-ons more than the trigger list can hold, spread across a 1024-sample block.
    for (int i = 0; i < (int) TolvoAudioProcessor::kMaxTriggersPerBlock + 100; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), i % 1024);

    juce::AudioBuffer<float> buffer (2, 1024);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.blockTriggers.size(), TolvoAudioProcessor::kMaxTriggersPerBlock);
    // An unchanged capacity shows the list was not grown inside the audio callback; the extra
    // triggers are dropped.
    EXPECT_EQ (processor.blockTriggers.capacity(), TolvoAudioProcessor::kMaxTriggersPerBlock);
}

//==============================================================================================
class OriginalPlayback : public Playback
{
protected:
    void SetUp() override
    {
        Playback::SetUp();
        // Each sample equals its index, so every output value shows where the reader was,
        // including its fraction.
        processor.analysisResult.monoAudio = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
        processor.analysisResult.bpm = kBpm;
        processor.analysisResult.loopBeats = 4.0;
        // Called after the audio, tempo and length are set, so the preview is built from them.
        processor.refreshPreviewAudio();
        // Mode 1 plays the loop audio ("Original") instead of synthesised hits.
        processor.previewMode = 1;
        processor.playing = true;
    }
};

TEST_F (OriginalPlayback, ReadsTheLoopAudioAtItsOwnRateWithInterpolation)
{
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // 44100/48000 = 0.91875 source samples per output sample.
    const double step = 44100.0 / kRate;
    for (int i = 0; i < 16; ++i)
    {
        const double pos = std::fmod (i * step, 8.0);
        const int k = (int) pos;
        const double frac = pos - k;
        // Linear interpolation that wraps: at i = 2, pos is 1.8375, k is 1 and the expected value
        // is 1.8375. Index 7 interpolates toward index 0.
        const double expected = (1.0 - frac) * k + frac * ((k + 1) % 8);
        EXPECT_NEAR (buffer.getSample (0, i), expected, 1.0e-4) << i;
        // Both channels carry the same mono signal.
        EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
    }
    // After 16 samples the reader is at 14.7, which wraps to 6.7 of 8, a fraction of 0.8375.
    EXPECT_NEAR (processor.playheadFraction.load(), std::fmod (16 * step, 8.0) / 8.0, 1.0e-6);
}

TEST_F (OriginalPlayback, MonoOutputGetsChannelZeroOnly)
{
    juce::AudioBuffer<float> buffer (1, 8);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // Sample 2 reads source position 2 × 0.91875 = 1.8375.
    EXPECT_NEAR (buffer.getSample (0, 2), 2.0 * 44100.0 / kRate, 1.0e-4);
}

TEST_F (OriginalPlayback, MasterGainScalesTheOutput)
{
    juce::AudioBuffer<float> reference (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (reference, midi);

    // Rewinds the reader so the louder block reads the same source positions as the reference.
    processor.audioReadPos = 0.0;
    setParameter ("masterGainDb", 12.0f);
    juce::AudioBuffer<float> louder (2, 64);
    processor.processBlock (louder, midi);

    for (int i = 1; i < 64; ++i)
    {
        // Skips reference samples near zero, where the ratio says little. The loop starts at 1
        // because the first reference sample reads source value 0.
        if (std::abs (reference.getSample (0, i)) > 0.1f)
        {
            // +12 dB is a factor of 10^(12/20) ≈ 3.98107.
            EXPECT_NEAR (louder.getSample (0, i) / reference.getSample (0, i), 3.98107, 1.0e-4) << i;
        }
    }
}
} // namespace
