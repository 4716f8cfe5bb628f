#pragma once

// Small signal-processing tools the whole analysis stands on. Everything here is a free function
// or a plain value type; nothing keeps global state and nothing locks.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace Dsp
{

// The rate every analysed signal has by the time it reaches onsets, features or separation.
constexpr double kAnalysisRate = 44100.0;

// Real-input FFT of size 2^order. The forward transform is unnormalised; the inverse is calibrated
// at construction so that inverse(forward(x)) == x whatever scaling the framework's engine uses.
// One thread at a time: forward and inverse overwrite `work`.
struct RealFft
{
    explicit RealFft (int order);

    // in: n samples; re, im: n/2 + 1 bins each (DC to Nyquist).
    void forward (const float* in, float* re, float* im);

    // re, im: n/2 + 1 bins each; out: n samples.
    void inverse (const float* re, const float* im, float* out);

    int n;
    juce::dsp::FFT fft;
    std::vector<float> work;   // 2n floats, the framework's interleaved real-only layout
    float invScale;
};

// Frame-major short-time spectrum: bin k of frame t is element t * bins + k.
struct Spectrogram
{
    int frames = 0;
    int bins = 0;
    int win = 0;
    int hop = 0;
    std::vector<float> re;
    std::vector<float> im;
    std::vector<float> mag;
};

// Periodic-Hann STFT with frame t centred on sample t * hop; frames = count / hop + 1.
void stft (const float* samples, int count, int window, int hop, Spectrogram& out);

// Fourth-order Butterworth band-pass run forward then backward (zero phase). Designed for 44100 Hz;
// the rate argument is not read. A low edge of 1 Hz or less runs the low-pass alone.
std::vector<float> bandpassZeroPhase (const std::vector<float>& x, double lowHz, double highHz, double sampleRate);

// Three band-passes of one signal, each bit for bit what bandpassZeroPhase gives for its edges,
// computed side by side: several times faster than three separate calls.
std::array<std::vector<float>, 3> bandpassZeroPhase3 (const std::vector<float>& x, const std::array<std::pair<double, double>, 3>& edges);

// Brings a signal at sourceRate to 44100 Hz (the target-rate argument is not read). A source rate
// that is not a finite positive number is taken as 44100 Hz.
std::vector<float> resample (const float* samples, int count, double sourceRate, double targetRate);

// Average of all channels; a buffer without channels gives zeros of its length.
std::vector<float> toMono (const juce::AudioBuffer<float>& buffer);

// Order statistic at fraction p (clamped to 0..1), rank lroundf(p * (size - 1)); empty gives 0.
float percentile (std::vector<float> values, float p);

// Seeded xorshift64* generator. The exact sequence of draws is part of what callers rely on
// (the training corpus is rebuilt identically in every run). The seed must not be 0.
struct Rng
{
    explicit Rng (std::uint64_t seed) noexcept : state (seed) {}

    std::uint64_t next() noexcept;
    float uniform() noexcept;           // [0, 1), 24-bit resolution
    std::uint32_t nextU32() noexcept;   // upper 32 bits of next()
    float gauss() noexcept;             // standard normal; consumes exactly two uniform draws

    std::uint64_t state;
};

} // namespace Dsp
