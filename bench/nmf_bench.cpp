/*
 * Times Nmf::factorise on a seeded random spectrogram for each (K, T) pair, restarting every
 * iteration from the same initial W.
 */
#include <benchmark/benchmark.h>

#include "analysis/Nmf.h"

#include <cmath>
#include <cstdint>
#include <vector>

// The factorisation as the separation stage runs it: 78 bands, K components, about 86 frames a second.
static void BM_Factorise (benchmark::State& state)
{
    const int F = 78, K = (int) state.range (0), T = (int) state.range (1);
    uint64_t s = 0x9E3779B97F4A7C15ull;
    auto next = [&s] { s = s * 6364136223846793005ull + 1442695040888963407ull; return (float) ((s >> 40) & 0xFFFFFF) / 16777216.0f; };
    std::vector<float> V ((size_t) F * T), W0 ((size_t) F * K);
    // Products of two uniforms push magnitudes toward zero.
    for (auto& v : V) v = next() * next();
    for (auto& w : W0) w = next();
    for (auto _ : state)
    {
        std::vector<float> W = W0, H;
        Nmf::factorise (V, F, T, W, K, H, { 70, 0.7f, 15, 0.02f });
        benchmark::DoNotOptimize (H.data());
    }
}
// 2 585 frames is about 30 s at 86 frames a second, and 690 about 8 s.
BENCHMARK (BM_Factorise)->Args ({ 5, 2585 })->Args ({ 10, 2585 })->Args ({ 20, 2585 })->Args ({ 20, 690 })->Unit (benchmark::kMillisecond);
