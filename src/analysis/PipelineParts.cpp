/*
 * Shared helpers for the analysis stages. They turn input buffers into finite mono at 44100 Hz,
 * normalise signals and level hits, and derive hit windows from onset events. They also find a
 * reference one-shot's first loud sample. RunControl serialises progress reports with cancel
 * queries across the threads of one run.
 */
#include "analysis/PipelineParts.h"

#include "analysis/Dsp.h"

#include <algorithm>
#include <cmath>

namespace Analysis::detail
{
namespace
{
    bool allFinite (const std::vector<float>& values)
    {
        return std::all_of (values.begin(), values.end(), [] (float v) { return std::isfinite (v); });
    }

    void silenceNonFinite (std::vector<float>& values)
    {
        for (auto& v : values)
            if (! std::isfinite (v))
                v = 0.0f;
    }

    // The mono mix-down of a buffer whose non-finite samples count as silence. The buffer is only
    // copied when the plain mix-down shows that it holds such samples.
    std::vector<float> finiteMono (const juce::AudioBuffer<float>& buffer)
    {
        auto mono = Dsp::toMono (buffer);
        if (allFinite (mono))
            return mono;

        // Only this path copies the buffer, so a buffer with no non-finite samples costs a single
        // mix-down.
        juce::AudioBuffer<float> clean (buffer);
        for (int channel = 0; channel < clean.getNumChannels(); ++channel)
        {
            auto* samples = clean.getWritePointer (channel);
            for (int i = 0; i < clean.getNumSamples(); ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }
        mono = Dsp::toMono (clean);
        silenceNonFinite (mono); // finite samples can still overflow when channels are summed
        return mono;
    }
}

std::vector<float> monoAt44k (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    auto mono = finiteMono (buffer);
    // Rates within half a hertz of 44100 are used unchanged, and an empty signal stays empty.
    if (mono.empty() || std::abs (sampleRate - 44100.0) < 0.5)
        return mono;
    auto resampled = Dsp::resample (mono.data(), (int) mono.size(), sampleRate, 44100.0);
    silenceNonFinite (resampled);
    return resampled;
}

float normalisePeak (std::vector<float>& signal)
{
    float peak = 0.0f;
    for (float v : signal)
        peak = std::max (peak, std::abs (v));
    // The 1e-6 floor keeps an all-zero signal from dividing by zero; its samples stay zero.
    const float gain = 0.9f / std::max (peak, 1e-6f);
    for (auto& v : signal)
        v *= gain;
    return gain;
}

float hitLevel (const Features::Levels& levels)
{
    return 0.6f * levels.peakDb + 0.4f * (levels.bodyDb + 6.0f);
}

FeatureWindow featureWindow (const std::vector<Onset::Event>& events, size_t i)
{
    FeatureWindow window;
    window.start = (int32_t) std::lround (events[i].time * 44100.0);
    if (i + 1 < events.size())
        window.len = (int32_t) ((events[i + 1].time - events[i].time) * 44100.0) - 44;
    else
        window.len = kLastHitWindow;
    return window;
}

int referenceOnset (const std::vector<float>& audio)
{
    const int size = (int) audio.size();
    if (size < 2)
        return 0;
    // The last sample is never tested, so size - 1 is returned whether or not it is loud.
    for (int i = 0; i <= size - 2; ++i)
        if (std::abs (audio[(size_t) i]) >= 0.09f)
            return i;
    return size - 1;
}

RunControl::RunControl (const ProgressFn& progressToUse, const CancelQuery& queryToUse)
    : progress (progressToUse), cancelQuery (queryToUse)
{
}

bool RunControl::report (float fraction, const char* text)
{
    const std::lock_guard<std::mutex> guard (turn);
    // Checked with `turn` held, so no report goes out after a query that asked to stop.
    if (stoppedNow())
        return false;
    if (progress && ! progress (fraction, juce::String (text)))
    {
        // A false answer from the progress callback latches the stop for every later call.
        stopped = true;
        return false;
    }
    return true;
}

bool RunControl::shouldStop() const
{
    // Once latched, this answers without taking the lock.
    if (stopped)
        return true;
    const std::lock_guard<std::mutex> guard (turn);
    return stoppedNow();
}

bool RunControl::stoppedNow() const
{
    // Called only with `turn` held, so calls to the cancel query never overlap, even from several
    // threads.
    if (! stopped && cancelQuery && cancelQuery())
        stopped = true;
    return stopped;
}
}
