#include <gtest/gtest.h>

#include "analysis/AnalysisEngine.h"
#include "analysis/TrainingCorpus.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <cmath>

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
        const int length = 4 * 44100;
        std::vector<float> mono ((size_t) length, 0.0f);
        uint32_t seed = 11;
        for (int beat = 0; beat < 8; ++beat)
        {
            const double onBeat = beat * 0.5;
            loop.hits.push_back ({ onBeat, beat % 2 == 0 ? kick : snare });
            loop.hits.push_back ({ onBeat + 0.25, hatC });
        }
        for (const auto& hit : loop.hits)
        {
            const int start = (int) std::lround (hit.time * 44100.0);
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
    const Analysis::Learned placeholder { {}, kick };
    const auto withTaught = Analysis::analyse (inputOf (loop), settings, *classifier, { taught }, {});
    const auto withPlaceholders = Analysis::analyse (inputOf (loop), settings, *classifier,
                                                     { placeholder, taught, placeholder, placeholder }, {});
    EXPECT_NE (hitNear (withTaught, 0.25, tamb), nullptr);
    ASSERT_EQ (withPlaceholders.hits.size(), withTaught.hits.size());
    for (size_t i = 0; i < withTaught.hits.size(); ++i)
    {
        EXPECT_EQ (withPlaceholders.hits[i].suggestion, withTaught.hits[i].suggestion);
        EXPECT_EQ (withPlaceholders.hits[i].confidence, withTaught.hits[i].confidence);
    }
}
