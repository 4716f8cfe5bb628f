#include <gtest/gtest.h>

#include "analysis/Nmf.h"
#include "analysis/ReferenceShots.h"
#include "analysis/SeparationStage.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <algorithm>
#include <cmath>

using namespace Analysis::detail;

namespace
{
    // A kit's one-shot as a sample file holds it: the attack at its very first sample.
    std::vector<float> oneShot (Inst lane)
    {
        auto sound = Synth::render (Synth::classDefault (lane), 44100.0, 22050, 0.9f, 0.0f, 5);
        float peak = 0.0f;
        for (float v : sound)
            peak = std::max (peak, std::abs (v));
        for (auto& v : sound)
            v *= 0.9f / peak;
        return sound;
    }

    Analysis::Reference referenceOf (const std::vector<float>& sound, Inst lane)
    {
        juce::AudioBuffer<float> buffer (1, (int) sound.size());
        buffer.copyFrom (0, 0, sound.data(), (int) sound.size());
        return { buffer, 44100.0, lane };
    }

    std::vector<float> templateOf (const std::vector<float>& audio, double onset)
    {
        Dsp::Spectrogram S;
        Dsp::stft (audio.data(), (int) audio.size(), kSeparationWindow, kSeparationHop, S);
        const Nmf::BandMap map (S.bins);
        return hitSpectrum (bandEnergies (S, map), map.bands, S.frames, onset);
    }
}

TEST (ReferenceShots, AReferenceTeachesWhatTheMixShows)
{
    for (Inst lane : { kick, snare, hatC, tomM, cowbell })
    {
        SCOPED_TRACE (kTable[(size_t) lane].key);
        const auto sound = oneShot (lane);
        const auto prepared = prepareReference (referenceOf (sound, lane), 0.6f);
        ASSERT_TRUE (prepared.has_value());

        // The same one-shot played in a loop, after a second of silence, as the mix analysis
        // measures it: from its detected onset, over the window it has when nothing follows.
        std::vector<float> mix (40960, 0.0f);
        mix.insert (mix.end(), sound.begin(), sound.end());
        mix.resize (mix.size() + 22050, 0.0f);
        const auto events = Onset::detect (mix.data(), (int) mix.size(), { 0.6f, 40.0f }).events;
        ASSERT_FALSE (events.empty());
        const Features::Context context (mix.data(), (int) mix.size());
        const auto inMix = Features::extract (context, featureWindow (events, 0).start, kLastHitWindow);

        // The onset sits where the detector puts it in the mix (a few ms before the first sample),
        // and the features agree with the mix's.
        EXPECT_NEAR (prepared->shot.onset * 44100.0 - 4096.0, events[0].time * 44100.0 - 40960.0, 1.0);
        EXPECT_LT (prepared->shot.onset * 44100.0, 4096.0);
        for (int i = 0; i < Features::kNumFeatures; ++i)
            EXPECT_NEAR (prepared->features[(size_t) i], inMix[(size_t) i], 1e-3f + 1e-3f * std::abs (inMix[(size_t) i])) << "slot " << i;
    }
}

TEST (ReferenceShots, TheTemplateKeepsTheAttack)
{
    const auto sound = oneShot (snare);
    const auto prepared = prepareReference (referenceOf (sound, snare), 0.6f);
    ASSERT_TRUE (prepared.has_value());

    // Nothing of the one-shot lies before its onset frame's earlier frame, so no band of its
    // broadband attack is taken away from itself.
    const auto spectrum = templateOf (prepared->shot.audio, prepared->shot.onset);
    const auto zeroBands = std::count (spectrum.begin(), spectrum.end(), 0.0f);
    EXPECT_EQ (zeroBands, 0);

    // Measured at its first sample instead, the earlier frame is the onset frame itself.
    auto unpadded = sound;
    unpadded.resize (16384, 0.0f);
    const auto selfSubtracted = templateOf (unpadded, 0.0);
    EXPECT_GT (std::count (selfSubtracted.begin(), selfSubtracted.end(), 0.0f), 0);
}

TEST (ReferenceShots, UnusableOneShotsAreRefused)
{
    EXPECT_FALSE (prepareReference (referenceOf (std::vector<float> (511, 0.5f), kick), 0.6f).has_value());
    EXPECT_FALSE (prepareReference (referenceOf (std::vector<float> (4096, 1e-6f), kick), 0.6f).has_value());

    // A one-shot of 512 samples is enough, and is padded past its window.
    std::vector<float> click (512, 0.0f);
    click[10] = 0.5f;
    const auto prepared = prepareReference (referenceOf (click, kick), 0.6f);
    ASSERT_TRUE (prepared.has_value());
    EXPECT_GE (prepared->shot.audio.size(), (size_t) std::lround (prepared->shot.onset * 44100.0) + 16384);
}
