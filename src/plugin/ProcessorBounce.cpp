#include "plugin/PluginProcessor.h"

#include "plugin/BounceLevel.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr double kDefaultBounceSeconds = 4.0;   // when nothing was analysed
constexpr double kFallbackRate = 44100.0;
constexpr double kMaxRate = 768000.0;

// Rates outside what any host runs at are taken for no rate at all.
double bounceRate (double sampleRate)
{
    return (std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= kMaxRate) ? sampleRate : kFallbackRate;
}

// The lane a hit plays in the bounce: other plays its suggestion; other again, or no lane, plays nothing.
Inst bounceLane (const Analysis::Hit& hit)
{
    const Inst lane = hit.inst == other ? hit.suggestion : hit.inst;
    return (lane >= 0 && lane < other) ? lane : noInst;
}
} // namespace

double TolvoAudioProcessor::bounceSeconds (double duration)
{
    // The duration can come from a saved state or a groove file: an absurd one must not
    // allocate an absurd buffer.
    const double seconds = duration > 0.0 ? duration : kDefaultBounceSeconds;
    return std::min (seconds, kMaxBounceSeconds);
}

void TolvoAudioProcessor::copySoundSourceConfig (const Engine::SoundSource& from, Engine::SoundSource& to) const
{
    Engine::copySoundSource (from, to);
}

juce::AudioBuffer<float> TolvoAudioProcessor::renderResynthAudio (double sampleRate) const
{
    const juce::ScopedNoDenormals noDenormals;   // the voices' decaying tails, as on the audio thread
    const double rate = bounceRate (sampleRate);

    // On the heap: an engine holds 96 voices and 20 sources inline.
    auto offline = std::make_unique<Engine::VidiEngine>();
    offline->prepare (rate, 0);
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        auto& source = offline->sources[(size_t) lane];
        copySoundSourceConfig (engine.sources[(size_t) lane], source);
        // The host parameters rule the eight lane settings; the live engine takes them only at the
        // next audio block, which may not come while the transport is stopped.
        Parameters::copyIntoSource (laneParameters, lane, source);
    }

    int numSamples = 1;
    std::vector<Trigger> triggers;
    {
        const juce::ScopedLock lock (stateLock);
        numSamples = std::max (1, (int) std::ceil (bounceSeconds (analysisResult.duration) * rate));
        triggers.reserve (analysisResult.hits.size());
        uint32_t seq = 0;

        for (const auto& hit : analysisResult.hits)
        {
            const Inst lane = bounceLane (hit);
            if (lane == noInst)
                continue;

            const double at = std::isfinite (hit.time) ? hit.time * rate : 0.0;
            const double offset = std::clamp (std::round (at), 0.0, (double) (numSamples - 1)); // halves away from zero
            triggers.push_back ({ (int32_t) offset, lane, hit.velocity, ++seq });
        }
    }

    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    renderInSegments (*offline, buffer, numSamples, triggers);
    return buffer;
}

juce::AudioBuffer<float> TolvoAudioProcessor::renderBounceForFile (double sampleRate)
{
    auto buffer = renderResynthAudio (sampleRate);
    const float lowered = BounceLevel::lowerBelowFullScale (buffer);

    const juce::ScopedLock lock (stateLock);
    exportNotice = lowered > 0.0f ? BounceLevel::describeLowering (lowered) : juce::String();
    return buffer;
}
