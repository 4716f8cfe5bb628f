/*
 * End-to-end tests that synthesise drum loops with the drum renderer and run them through the full
 * analysis with the shared classifier. `renderLoop` builds a known two-bar pattern, and the first
 * test checks that the hits come back at the right times and lanes, with or without separation. It
 * also checks that a second run matches the first exactly. The second test checks that a taught
 * example changes a suggestion and that all-zero placeholder examples change nothing. The third
 * pins the hit lists of a seeded random-variant kit to recorded digests.
 */
#include <gtest/gtest.h>

#include "analysis/AnalysisEngine.h"
#include "analysis/Dsp.h"
#include "analysis/TrainingCorpus.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"
#include "sound/SynthPatch.h"

#include <array>
#include <cmath>
#include <tuple>

// A loop rendered with the drum synthesiser, analysed with the built-in classifier: the hits come
// back at their times on their lanes.
namespace
{
    struct Rendered
    {
        double time;
        Inst lane;
    };

    struct SynthLoop
    {
        juce::AudioBuffer<float> audio;
        std::vector<Rendered> hits;
    };

    // Two bars at 120 BPM: kick on 1 and 3, snare on 2 and 4, closed hats on the off-beats.
    SynthLoop renderLoop()
    {
        SynthLoop loop;
        // Two bars of 4/4 at 120 BPM last 4 seconds, which is 176400 samples at 44100 Hz.
        const int length = 4 * 44100;
        std::vector<float> mono ((size_t) length, 0.0f);
        uint32_t seed = 11;
        for (int beat = 0; beat < 8; ++beat)
        {
            // Each beat is 0.5 s and the hat sits halfway: beat 3 gives a snare at 1.5 s and a hat
            // at 1.75 s, 16 hits in all.
            const double onBeat = beat * 0.5;
            loop.hits.push_back ({ onBeat, beat % 2 == 0 ? kick : snare });
            loop.hits.push_back ({ onBeat + 0.25, hatC });
        }
        for (const auto& hit : loop.hits)
        {
            const int start = (int) std::lround (hit.time * 44100.0);
            // Each hit renders up to the end of the loop, so sounds overlap and tails are never
            // cut early. The seed changes per hit, so no two renders are identical.
            const auto audio = Synth::render (Synth::classDefault (hit.lane), 44100.0, length - start, 0.9f, 0.0f, seed++);
            for (size_t i = 0; i < audio.size(); ++i)
                mono[(size_t) start + i] += audio[i];
        }
        loop.audio.setSize (2, length);
        for (int c = 0; c < 2; ++c)
            loop.audio.copyFrom (c, 0, mono.data(), length);
        return loop;
    }

    const Analysis::Hit* hitNear (const Analysis::Result& result, double time, Inst lane)
    {
        for (const auto& hit : result.hits)
            if (std::abs (hit.time - time) < 0.015 && hit.suggestion == lane)
                return &hit;
        return nullptr;
    }

    // Two bars at 104 BPM from a kit of random variants: busy enough that the separation adds
    // coincident, switched and flagged hits.
    juce::AudioBuffer<float> variantKitLoop()
    {
        // A fixed seed, and a fixed order of the six `randomVariant` calls, give the same kit on
        // every run; this is what the digests depend on.
        Dsp::Rng rng (0x51DE5EEDull);
        const Inst lanes[] = { kick, snare, hatC, hatO, tamb, cowbell };
        std::array<Synth::PatchValues, 6> kit;
        for (size_t k = 0; k < kit.size(); ++k)
            kit[k] = Synth::randomVariant (lanes[k], rng);
        const double sixteenth = 60.0 / 104.0 / 4.0;
        // One sixteenth is about 0.1442 s; 32 of them make about 4.615 s, or 203538 samples.
        const int length = (int) std::lround (32 * sixteenth * 44100.0);
        std::vector<float> mono ((size_t) length, 0.0f);
        uint32_t seed = 3;
        const auto add = [&] (size_t k, int step, float velocity)
        {
            const int start = (int) std::lround (step * sixteenth * 44100.0);
            // Each sound is capped at 33075 samples (0.75 s) and at the loop's end.
            const auto sound = Synth::render (kit[k], 44100.0, std::min (length - start, 33075), velocity, 0.0f, seed++);
            for (size_t i = 0; i < sound.size(); ++i)
                mono[(size_t) start + i] += sound[i];
        };
        for (int s = 0; s < 32; ++s)
        {
            // Pattern per bar: kick on steps 0, 8 and 10; snare on 4 and 12; hats on every even
            // step, open on 14, louder on multiples of 4; tambourine on 3 and 11; cowbell on 7.
            if (s % 8 == 0 || s % 16 == 10)
                add (0, s, 0.9f);
            if (s % 8 == 4)
                add (1, s, 0.85f);
            if (s % 2 == 0)
                add (s % 16 == 14 ? 3 : 2, s, s % 4 == 0 ? 0.75f : 0.5f);
            if (s % 16 == 3 || s % 16 == 11)
                add (4, s, 0.6f);
            if (s % 16 == 7)
                add (5, s, 0.55f);
        }
        juce::AudioBuffer<float> buffer (1, length);
        buffer.copyFrom (0, 0, mono.data(), length);
        return buffer;
    }

    // A hash of the hits, their values rounded so that the last bits of the transforms do not
    // count: time to 10 us, confidence and velocity to 1e-3, lanes and flags exactly.
    uint64_t hitDigest (const Analysis::Result& result)
    {
        // FNV-1a over the little-endian bytes of each value, so the digest does not depend on the
        // host's byte order.
        uint64_t h = 1469598103934665603ull;
        const auto mixIn = [&h] (int64_t v)
        {
            for (int b = 0; b < 8; ++b)
            {
                h ^= (uint64_t) ((v >> (8 * b)) & 0xff);
                h *= 1099511628211ull;
            }
        };
        for (const auto& hit : result.hits)
        {
            // Rounding before hashing means tiny floating-point differences below the stated steps
            // do not change the digest, while any real change does.
            mixIn (std::llround (hit.time * 1e5));
            mixIn ((int64_t) hit.inst);
            mixIn ((int64_t) hit.suggestion);
            mixIn ((int64_t) hit.runnerUp);
            mixIn (std::llround (hit.confidence * 1e3));
            mixIn (std::llround (hit.velocity * 1e3));
            mixIn (hit.flagged ? 1 : 0);
        }
        return h;
    }

    Analysis::Input inputOf (const SynthLoop& loop)
    {
        Analysis::Input input;
        input.mix = loop.audio;
        input.sampleRate = 44100.0;
        return input;
    }
}

TEST (AnalysisEndToEnd, SynthesisedLoopComesBackWithItsHitsAndLanes)
{
    const auto loop = renderLoop();
    const auto classifier = TrainingCorpus::shared();
    for (bool separate : { false, true })
    {
        SCOPED_TRACE (separate ? "separated" : "mix only");
        Analysis::Settings settings;
        settings.separate = separate;
        const auto result = Analysis::analyse (inputOf (loop), settings, *classifier, {}, {});

        int found = 0;
        for (const auto& hit : loop.hits)
            found += hitNear (result, hit.time, hit.lane) != nullptr ? 1 : 0;
        // Allows one of the 16 played hits to be missed or mislabelled.
        EXPECT_GE (found, (int) loop.hits.size() - 1) << result.summary;

        // No hits where nothing was played.
        for (const auto& hit : result.hits)
        {
            bool nearSomething = false;
            for (const auto& played : loop.hits)
                nearSomething |= std::abs (hit.time - played.time) < 0.03;
            EXPECT_TRUE (nearSomething) << hit.time;
        }
        EXPECT_NEAR (result.bpm, 120.0, 1.2);

        // A second run, with its work spread over threads differently, gives the same hits.
        const auto again = Analysis::analyse (inputOf (loop), settings, *classifier, {}, {});
        // Exact equality is expected: analysis must be deterministic no matter how the work is
        // spread over threads.
        ASSERT_EQ (again.hits.size(), result.hits.size());
        for (size_t i = 0; i < result.hits.size(); ++i)
        {
            EXPECT_EQ (again.hits[i].time, result.hits[i].time);
            EXPECT_EQ (again.hits[i].suggestion, result.hits[i].suggestion);
            EXPECT_EQ (again.hits[i].confidence, result.hits[i].confidence);
            EXPECT_EQ (again.hits[i].velocity, result.hits[i].velocity);
            EXPECT_EQ (again.hits[i].features, result.hits[i].features);
        }
        EXPECT_EQ (again.laneStreams, result.laneStreams);
        EXPECT_EQ (result.separated, separate);
        for (size_t i = 0; i < result.hits.size(); ++i)
            EXPECT_EQ (result.hits[i].id, (int32_t) i + 1);
    }
}

TEST (AnalysisEndToEnd, TaughtExamplesCountAndPlaceholdersDoNot)
{
    const auto loop = renderLoop();
    const auto classifier = TrainingCorpus::shared();
    Analysis::Settings settings;
    settings.separate = false;
    const auto plain = Analysis::analyse (inputOf (loop), settings, *classifier, {}, {});
    const auto* firstHat = hitNear (plain, 0.25, hatC);
    ASSERT_NE (firstHat, nullptr);

    // The user re-taught that hat as a tambourine; hits made by hand carry all-zero features.
    const Analysis::Learned taught { firstHat->features, tamb };
    // Empty features stand for a hit made by hand. If they counted, they could pull hits toward
    // kick, so the results must match those with the taught example alone.
    const Analysis::Learned placeholder { {}, kick };
    const auto withTaught = Analysis::analyse (inputOf (loop), settings, *classifier, { taught }, {});
    const auto withPlaceholders = Analysis::analyse (inputOf (loop), settings, *classifier,
                                                     { placeholder, taught, placeholder, placeholder }, {});
    EXPECT_NE (hitNear (withTaught, 0.25, tamb), nullptr);
    // Compares against the run with only the taught example, so the placeholders must change
    // neither the hit count nor any suggestion or confidence.
    ASSERT_EQ (withPlaceholders.hits.size(), withTaught.hits.size());
    for (size_t i = 0; i < withTaught.hits.size(); ++i)
    {
        EXPECT_EQ (withPlaceholders.hits[i].suggestion, withTaught.hits[i].suggestion);
        EXPECT_EQ (withPlaceholders.hits[i].confidence, withTaught.hits[i].confidence);
    }
}

TEST (AnalysisEndToEnd, WithoutReferencesTheHitsStayAsTheyWere)
{
    // Digests of the hit lists this loop has always given, with and without separation: what
    // reference one-shots change must leave an analysis without them alone.
    Analysis::Input input;
    input.mix = variantKitLoop();
    input.sampleRate = 44100.0;
    const auto classifier = TrainingCorpus::shared();
    // Recorded digest and hit count for each separation setting. Any change to analysis that
    // moves, relabels or re-scores a hit in this loop fails here.
    for (const auto& [separate, digest, count] : { std::tuple { true, 0x4d52138299aa58c3ull, 32 },
                                                   std::tuple { false, 0x6337def5c80a8a68ull, 22 } })
    {
        SCOPED_TRACE (separate ? "separated" : "mix only");
        Analysis::Settings settings;
        settings.separate = separate;
        const auto result = Analysis::analyse (input, settings, *classifier, {}, {});
        EXPECT_EQ (result.hits.size(), (size_t) count);
        EXPECT_EQ (hitDigest (result), digest);
    }
}
