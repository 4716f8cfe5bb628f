#pragma once

// Timings of the framework's real-only FFT, shared by the FFTW-backed benchmark and the
// baseline built without FFTW (bench/fallback), so both measure exactly the same calls.

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace FftTimings
{
inline std::vector<float> testSignal (int n)
{
    std::vector<float> x ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) ((i * 7919) % 2003) / 1001.5f - 1.0f;
    return x;
}

// One forward and one inverse real-only transform, the pair every spectral round trip makes.
inline void juceRealRoundTrip (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    juce::dsp::FFT fft (order);
    const auto input = testSignal (n);
    auto work = input;

    for (auto _ : state)
    {
        std::copy (input.begin(), input.begin() + n, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        fft.performRealOnlyInverseTransform (work.data());
        benchmark::DoNotOptimize (work.data());
    }
    state.SetItemsProcessed (state.iterations());
    state.counters["points"] = (double) n;
}

// 1024, 2048, 4096 and 65536 points.
#define TOLVO_FFT_SIZES ->Arg (10)->Arg (11)->Arg (12)->Arg (16)
} // namespace FftTimings
