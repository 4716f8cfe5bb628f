#pragma once

// The 32-value description of one hit: envelope shape in three bands, the onset spectrum, a short
// mel cepstrum and the pitch with its glide. Every signal here is mono at 44100 Hz; sample
// positions outside a signal read as zero, so onsets near either end still get a full vector.

#include "analysis/Dsp.h"

#include <array>
#include <vector>

namespace Features
{

constexpr int kNumFeatures = 32;

using Vector = std::array<float, kNumFeatures>;

// A signal prepared for extraction: the samples (not owned; the caller keeps them alive and
// unchanged) and three band-passed copies, made once per signal because they cost six filter
// passes over the whole of it.
struct Context
{
    Context (const float* x, int n);

    const float* x = nullptr;
    int n = 0;
    // 0: 30-300 Hz, 1: 300-3000 Hz, 2: 3000-16000 Hz.
    std::array<std::vector<float>, 3> bands;
};

// Plain levels around an onset, in dB; an empty measuring range gives -180 dB.
struct Levels
{
    float peakDb = -180.0f;
    float bodyDb = -180.0f;
    float preDb = -180.0f;
};

// start: onset sample; len: the hit window after it (the distance to the next onset less 44
// samples, or 11025). len may reach beyond the signal.
Vector extract (const Context& ctx, int start, int len);

// One-off form for single signals: builds its own Context.
Vector extract (const float* x, int n, int start, int len);

// Peak from 1 ms before to 20 ms after the onset, RMS over the 30 ms after it and over 30 ms to
// 3 ms before it.
Levels measure (const float* x, int n, int start);

// Per-slot classifier weights, in slot order.
const std::array<float, kNumFeatures>& weights();

// One entry of a mel band: a bin of the 1024-point spectrum and its triangle weight.
struct MelTap
{
    int bin;
    float weight;
};

// Working set of one thread, built on its first extraction and reused by every later one.
struct Tools
{
    Tools();

    Dsp::RealFft fft1024 { 10 };
    Dsp::RealFft fft4096 { 12 };
    int melBands = 26;
    std::vector<std::vector<MelTap>> mel;   // 26 triangles over bins 0..512, peaks of 1
    std::vector<float> re;
    std::vector<float> im;
    std::vector<float> frame;
    std::vector<float> spectrum;      // power spectra of a window and of the stretch before it
    std::vector<float> preSpectrum;
    std::vector<std::vector<float>> windows;   // periodic Hann windows, cached per length
};

// The calling thread's tools.
Tools& tools();

} // namespace Features
