// Real FFT speed with the statically linked FFTW engine. Compare juceRealRoundTrip with the same
// benchmark in tolvo_bench_fft_fallback (JUCE's own engine, built without FFTW).

#include "FftTimings.h"

#include "analysis/Dsp.h"

namespace
{
void realFftRoundTrip (benchmark::State& state)
{
    const int order = (int) state.range (0);
    Dsp::RealFft fft (order);
    const int n = fft.n;
    const auto input = FftTimings::testSignal (n);
    std::vector<float> re ((size_t) (n / 2 + 1)), im ((size_t) (n / 2 + 1)), out ((size_t) n);

    for (auto _ : state)
    {
        fft.forward (input.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), out.data());
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations());
    state.counters["points"] = (double) n;
}

// The analysis builds one per STFT call, so construction (planning and calibration) matters too.
void realFftConstruct (benchmark::State& state)
{
    const int order = (int) state.range (0);
    for (auto _ : state)
    {
        Dsp::RealFft fft (order);
        benchmark::DoNotOptimize (fft.invScale);
    }
}

// One second of audio through the onset detector's STFT (window 1024, hop 256).
void stftOneSecond (benchmark::State& state)
{
    const auto x = FftTimings::testSignal (44100);
    Dsp::Spectrogram s;
    for (auto _ : state)
    {
        Dsp::stft (x.data(), 44100, 1024, 256, s);
        benchmark::DoNotOptimize (s.mag.data());
    }
}
} // namespace

BENCHMARK (FftTimings::juceRealRoundTrip) TOLVO_FFT_SIZES;
BENCHMARK (realFftRoundTrip) TOLVO_FFT_SIZES;
BENCHMARK (realFftConstruct) TOLVO_FFT_SIZES;
BENCHMARK (stftOneSecond);
