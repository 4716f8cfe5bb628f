/*
 * Exercises Onset::estimateTempo on hand-made onset results, and on loops played by the drum synth
 * and analysed by Onset::detect. clickTrack builds an envelope with a unit pulse per beat plus
 * matching events. withEvents keeps that envelope but replaces the events, so the envelope sets
 * the tempo while the events set the span used for the loop length. Cases cover hints, short
 * envelopes, tempo halving, the loop-length grid with its coverage factor, and detection on
 * synthesised audio.
 */
#include <gtest/gtest.h>

#include "analysis/Onset.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <cmath>

namespace
{
// 44100/256, about 172.27 frames per second.
constexpr double kFrameRate = 44100.0 / 256.0;

// An onset envelope with a unit pulse on every beat, and matching events.
Onset::Result clickTrack (double bpm, double seconds)
{
    Onset::Result r;
    r.frameRate = kFrameRate;
    // One frame beyond the duration, so a pulse rounded up at the end still fits.
    r.envelope.assign ((size_t) (seconds * kFrameRate) + 1, 0.0f);
    for (double t = 0.0; t < seconds; t += 60.0 / bpm)
    {
        const auto frame = (size_t) std::lround (t * kFrameRate);
        if (frame < r.envelope.size())
            r.envelope[frame] = 1.0f;
        Onset::Event e;
        e.time = t;
        e.strength = 1.0f;
        r.events.push_back (e);
    }
    return r;
}

// Keeps the envelope and frame rate, and replaces the events with bare times.
Onset::Result withEvents (Onset::Result r, std::initializer_list<double> times)
{
    r.events.clear();
    for (double t : times)
    {
        Onset::Event e;
        e.time = t;
        r.events.push_back (e);
    }
    return r;
}
} // namespace

TEST (Tempo, HintsWinAndZeroDurationGivesDefaults)
{
    struct Case { double duration, bpmHint, beatsHint, bpm, beats, confidence; };
    // A duration of 0 or less gives 120 BPM, 4 beats and no confidence. A BPM hint alone rounds
    // the duration in beats to a quarter, with a minimum of 1: 4.1 s at 120 BPM is 8.2, which
    // becomes 8.25, and 0.1 s is 0.2, which becomes 1.
    const Case cases[] = {
        { 0.0, 100.0, 16.0, 120.0, 4.0, 0.0 },
        { -1.0, 0.0, 0.0, 120.0, 4.0, 0.0 },
        { 7.3, 100.0, 16.0, 100.0, 16.0, 1.0 },
        { 4.0, 0.0, 8.0, 120.0, 8.0, 1.0 },
        { 4.1, 120.0, 0.0, 120.0, 8.25, 1.0 },
        { 0.1, 120.0, 0.0, 120.0, 1.0, 1.0 },
        { 2.0625, 120.0, 0.0, 120.0, 4.25, 1.0 },   // 4.125 beats: the half quarter rounds up
    };
    const auto audio = clickTrack (97.0, 8.0);   // the audio does not matter when a hint decides
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.duration);
        const auto t = Onset::estimateTempo (audio, c.duration, c.bpmHint, c.beatsHint);
        EXPECT_DOUBLE_EQ (t.bpm, c.bpm);
        EXPECT_DOUBLE_EQ (t.loopBeats, c.beats);
        EXPECT_DOUBLE_EQ (t.confidence, c.confidence);
    }
}

TEST (Tempo, ShortEnvelopes)
{
    // Under 65 frames, or no frame rate: 120 BPM without confidence.
    auto r = clickTrack (120.0, 0.3);
    // 0.3 s gives 52 frames.
    ASSERT_LT (r.envelope.size(), 65u);
    auto t = Onset::estimateTempo (r, 0.3, 0.0, 0.0);
    EXPECT_EQ (t.bpm, 120.0);
    EXPECT_EQ (t.confidence, 0.0);
    t = Onset::estimateTempo (Onset::Result {}, 3.0, 0.0, 0.0);
    EXPECT_EQ (t.bpm, 120.0);
    EXPECT_EQ (t.confidence, 0.0);
    EXPECT_EQ (t.loopBeats, 6.0);   // no onsets: the grid gives 2, the duration 6

    // 65 to 101 frames: an empty lag range, so the shortest lag (51 frames) and no confidence.
    for (double seconds : { 0.38, 0.55 })
    {
        // These durations give 66 and 95 frames. The expected 202.7 BPM is 60 × 172.27 / 51.
        r = clickTrack (120.0, seconds);
        ASSERT_GE (r.envelope.size(), 65u);
        ASSERT_LE (r.envelope.size(), 101u);
        t = Onset::estimateTempo (r, seconds, 0.0, 0.0);
        EXPECT_NEAR (t.bpm, 60.0 * kFrameRate / 51.0, 1e-9);
        EXPECT_EQ (t.confidence, 0.0);
    }
}

TEST (Tempo, ClickTracksGiveTheirTempoOrItsHalf)
{
    struct Case { double bpm, expected; };
    // 230 BPM comes back halved, as 115.
    for (const auto& c : { Case { 120.0, 120.0 }, Case { 90.0, 90.0 }, Case { 140.0, 140.0 }, Case { 230.0, 115.0 } })
    {
        SCOPED_TRACE (c.bpm);
        const auto t = Onset::estimateTempo (clickTrack (c.bpm, 8.0), 8.0, 0.0, 0.0);
        EXPECT_NEAR (t.bpm, c.expected, c.expected * 0.005);
        EXPECT_GT (t.confidence, 0.5);
    }
}

TEST (Tempo, LoopLengthGridAndCoverage)
{
    const auto track = clickTrack (120.0, 8.0);
    // The confidence with no events is 0.7 of the base confidence c0 that later cases scale.
    const double c0 = Onset::estimateTempo (withEvents (track, {}), 8.0, 0.0, 0.0).confidence / 0.7;
    const double bpm = Onset::estimateTempo (track, 8.0, 0.0, 0.0).bpm;
    ASSERT_NEAR (bpm, 120.0, 0.6);
    ASSERT_GT (c0, 0.0);
    const double beat = 60.0 / bpm;

    // Onsets spanning 3.95 s: grid value 8, coverage 3.95 / 4, so confidence c0 * 0.9925.
    auto t = Onset::estimateTempo (withEvents (track, { 0.0, 3.95 }), 3.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ (t.loopBeats, 8.0);   // 3 s is only 6 beats: the grid wins
    // 3.95 s is 7.9 beats at 120 BPM; coverage of 3.95 / 4 s gives 0.4 + 0.6 × 0.9875 = 0.9925.
    EXPECT_NEAR (t.confidence, c0 * (0.4 + 0.6 * 3.95 / (8.0 * beat)), 1e-9);

    // The duration wins when it is longer than the grid value.
    t = Onset::estimateTempo (withEvents (track, { 0.0, 3.95 }), 8.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ (t.loopBeats, 8.0 * bpm / 60.0);

    // Each grid step with its 4 % tolerance.
    struct Case { double spanBeats; double grid; };
    // 2.07 stays inside 2 × 1.04 = 2.08, while 2.09 moves up to 4; 66.5 stays inside 64 × 1.04 =
    // 66.56.
    for (const auto& c : { Case { 2.07, 2 }, Case { 2.09, 4 }, Case { 6.2, 6 }, Case { 11.0, 12 }, Case { 66.5, 64 } })
    {
        // A duration of 0.5 s is shorter than any grid value, so the grid decides.
        t = Onset::estimateTempo (withEvents (track, { 1.0, 1.0 + c.spanBeats * beat }), 0.5, 0.0, 0.0);
        EXPECT_DOUBLE_EQ (t.loopBeats, c.grid) << c.spanBeats;
    }

    // Beyond 64 beats (with tolerance) the quarter-beat rule applies and the confidence halves.
    t = Onset::estimateTempo (withEvents (track, { 0.0, 66.6 * beat }), 8.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ (t.loopBeats, std::round (8.0 * bpm / 60.0 * 4.0) * 0.25);
    EXPECT_NEAR (t.confidence, c0 * 0.5, 1e-9);
}

// Loops played by the project's drum synth: kick, backbeat snare and eighth-note hats.
TEST (Tempo, SynthesisedLoopsGiveTheirTempo)
{
    // Renders one second of each class's default sound, reused for every hit.
    const auto sound = [] (Inst lane, float velocity) { return Synth::render (Synth::classDefault (lane), 44100.0, 44100, velocity, 0.0f, 7u); };
    const auto kickSound = sound (kick, 0.9f), snareSound = sound (snare, 0.85f), hatSound = sound (hatC, 0.6f);

    for (double bpm : { 92.0, 118.0, 141.0 })
    {
        SCOPED_TRACE (bpm);
        const double eighth = 30.0 / bpm;
        const int length = (int) std::lround (16 * eighth * 44100.0);   // two bars
        std::vector<float> audio ((size_t) length, 0.0f);
        std::vector<double> drums;
        auto place = [&] (const std::vector<float>& s, double time)
        {
            const auto start = (size_t) std::lround (time * 44100.0);
            for (size_t i = 0; i < s.size() && start + i < audio.size(); ++i)
                audio[start + i] += s[i];
        };
        for (int e = 0; e < 16; ++e)
        {
            place (hatSound, e * eighth);
            // Kick falls on beats 1 and 3, snare on 2 and 4, and hats on every eighth; only kick
            // and snare times are checked.
            if (e % 4 == 0 || e % 4 == 2)
            {
                place (e % 4 == 0 ? kickSound : snareSound, e * eighth);
                drums.push_back (e * eighth);
            }
        }

        const auto onsets = Onset::detect (audio.data(), length, { 0.6f, 40.0f });
        for (double t : drums)
        {
            double nearest = 1.0;
            for (const auto& ev : onsets.events)
                nearest = std::min (nearest, std::abs (ev.time - t));
            // Each kick and snare needs a detected onset within 3 ms.
            EXPECT_LT (nearest, 0.003) << "drum hit at " << t;
        }

        const auto tempo = Onset::estimateTempo (onsets, length / 44100.0, 0.0, 0.0);
        EXPECT_NEAR (tempo.bpm, bpm, bpm * 0.005);
        // Two bars of four beats make 8 beats.
        EXPECT_NEAR (tempo.loopBeats, 8.0, 0.05);
        EXPECT_GT (tempo.confidence, 0.5);
    }
}
