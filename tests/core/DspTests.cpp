/*
 * Checks the analysis DSP helpers: the real FFT wrapper and the framework's FFT engine, the
 * centred STFT, the zero-phase band-pass, the resampler, the mono downmix, the percentile and the
 * seeded RNG. The helpers below make reproducible noise from Dsp::Rng and clean sines. They
 * measure level as RMS over the middle half and frequency from zero crossings, so filter start-up
 * never enters a result. Each test compares against a direct computation, a sentinel left
 * untouched, or an exact expected value, within tolerances sized to float rounding.
 */
#include <gtest/gtest.h>

#include "analysis/Dsp.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Values lie in [-1, 1) because uniform() is in [0, 1); the same seed always gives the same
// vector, so failures repeat exactly.
std::vector<float> noise (int count, std::uint64_t seed)
{
    Dsp::Rng rng (seed);
    std::vector<float> v ((size_t) count);
    for (auto& x : v)
        x = rng.uniform() * 2.0f - 1.0f;
    return v;
}

// The phase is recomputed from the sample index in double precision, so long signals do not drift;
// every sine starts at phase zero.
std::vector<float> sine (double hz, double rate, int count, float amplitude = 1.0f)
{
    std::vector<float> v ((size_t) count);
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (kTwoPi * hz * i / rate);
    return v;
}

// RMS over the middle half, away from filter start-up and edge effects.
double middleRms (const std::vector<float>& v)
{
    // For 44100 samples this averages indices 11025 to 33074, skipping a quarter at each end.
    const size_t a = v.size() / 4, b = v.size() - v.size() / 4;
    double sum = 0.0;
    for (size_t i = a; i < b; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (b - a));
}

// Frequency from the mean spacing of rising zero crossings, interpolated between samples.
double zeroCrossingHz (const std::vector<float>& v, double rate)
{
    std::vector<double> crossings;
    // Only the inner three quarters are scanned. A crossing is placed by linear interpolation:
    // with v[i] = -0.25 and v[i+1] = 0.75 it lands at i + 0.25.
    for (size_t i = v.size() / 8; i + 1 < v.size() - v.size() / 8; ++i)
        if (v[i] < 0.0f && v[i + 1] >= 0.0f)
            crossings.push_back ((double) i + (double) v[i] / ((double) v[i] - v[i + 1]));
    if (crossings.size() < 2)
        return 0.0;
    // The span from first to last crossing holds crossings - 1 periods: 11 crossings over 441
    // samples at 44100 Hz give 1000 Hz.
    return rate * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
}
} // namespace

// ------------------------------------------------------------------------------------------------
// The FFTW engine fills only the non-negative bins when asked to skip the negative frequencies;
// JUCE's fallback engine always writes the whole spectrum. So untouched upper floats mean the
// statically linked FFTW engine was picked.
TEST (DspFft, FrameworkPicksTheFftwEngine)
{
    // With negative frequencies skipped, the n/2 + 1 complex bins fill floats 0 to n + 1.
    // Everything from n + 2 up to 2n must keep the 12345 sentinel.
    constexpr int order = 10, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> work (2 * n, 12345.0f);
    const auto x = noise (n, 7);
    std::copy (x.begin(), x.end(), work.begin());

    fft.performRealOnlyForwardTransform (work.data(), true);

    for (int i = n + 2; i < 2 * n; ++i)
        ASSERT_EQ (work[(size_t) i], 12345.0f) << "index " << i;
}

TEST (DspFft, RoundTripAndCosineBinAtSeveralSizes)
{
    for (int order : { 6, 10, 11, 12, 16 })
    {
        SCOPED_TRACE (order);
        Dsp::RealFft fft (order);
        const int n = fft.n, bins = n / 2 + 1;
        ASSERT_EQ (n, 1 << order);
        // re and im get one slot beyond the last bin, preset to -7, so a write past n/2 + 1 bins
        // shows up.
        std::vector<float> re ((size_t) bins + 1, -7.0f), im ((size_t) bins + 1, -7.0f), back ((size_t) n);

        // forward writes exactly n/2 + 1 bins; inverse(forward(x)) == x.
        const auto x = noise (n, 99 + (std::uint64_t) order);
        fft.forward (x.data(), re.data(), im.data());
        EXPECT_EQ (re[(size_t) bins], -7.0f);
        EXPECT_EQ (im[(size_t) bins], -7.0f);
        fft.inverse (re.data(), im.data(), back.data());
        float worst = 0.0f;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (back[(size_t) i] - x[(size_t) i]));
        // Forward is unnormalised, so recovering x within 2e-5 means inverse applies the 1/n
        // scaling itself.
        EXPECT_LT (worst, 2e-5f);

        // A cosine in bin k0 gives n/2 there (unnormalised forward) and nothing elsewhere.
        const int k0 = n / 8 + 3;
        std::vector<float> c ((size_t) n);
        for (int i = 0; i < n; ++i)
            c[(size_t) i] = (float) std::cos (kTwoPi * k0 * (double) i / n);
        fft.forward (c.data(), re.data(), im.data());
        // Tolerances scale with n because the unnormalised bin values, and their rounding error,
        // grow with the transform size.
        EXPECT_NEAR (re[(size_t) k0], n / 2.0f, n * 1e-5f);
        EXPECT_NEAR (im[(size_t) k0], 0.0f, n * 1e-5f);
        float leak = 0.0f;
        for (int k = 0; k < bins; ++k)
            if (k != k0)
                leak = std::max (leak, std::hypot (re[(size_t) k], im[(size_t) k]));
        EXPECT_LT (leak, n * 1e-5f);
    }
}

TEST (DspFft, SpectralProductEqualsDirectConvolution)
{
    const auto a = noise (300, 1), b = noise (120, 2);
    Dsp::RealFft fft (9);
    const int n = fft.n, bins = n / 2 + 1;
    // The linear convolution has 300 + 120 - 1 = 419 samples, which fits in 512, so the circular
    // product cannot wrap around.
    ASSERT_GE (n, (int) (a.size() + b.size() - 1));

    std::vector<float> pa ((size_t) n, 0.0f), pb ((size_t) n, 0.0f);
    std::copy (a.begin(), a.end(), pa.begin());
    std::copy (b.begin(), b.end(), pb.begin());
    std::vector<float> ra ((size_t) bins), ia ((size_t) bins), rb ((size_t) bins), ib ((size_t) bins);
    fft.forward (pa.data(), ra.data(), ia.data());
    fft.forward (pb.data(), rb.data(), ib.data());

    std::vector<float> rp ((size_t) bins), ip ((size_t) bins), y ((size_t) n);
    for (int k = 0; k < bins; ++k)
    {
        // Complex multiply of (ra + i·ia)(rb + i·ib), bin by bin.
        rp[(size_t) k] = ra[(size_t) k] * rb[(size_t) k] - ia[(size_t) k] * ib[(size_t) k];
        ip[(size_t) k] = ra[(size_t) k] * ib[(size_t) k] + ia[(size_t) k] * rb[(size_t) k];
    }
    fft.inverse (rp.data(), ip.data(), y.data());

    // All 512 outputs are checked, so samples 419 to 511, where the direct sum is empty, must come
    // out near zero.
    for (int i = 0; i < n; ++i)
    {
        double direct = 0.0;
        for (int j = 0; j < (int) b.size(); ++j)
            if (i - j >= 0 && i - j < (int) a.size())
                direct += (double) a[(size_t) (i - j)] * b[(size_t) j];
        ASSERT_NEAR (y[(size_t) i], direct, 2e-4) << "sample " << i;
    }
}

// ------------------------------------------------------------------------------------------------
TEST (DspStft, FrameCountAndShape)
{
    // The expected frame counts all fit floor(count / hop) + 1: 44100 / 256 gives 172, plus one is
    // 173; even an empty signal gets one frame.
    struct Case { int count, window, hop, frames; };
    for (const auto& c : { Case { 44100, 1024, 256, 173 }, Case { 0, 1024, 256, 1 }, Case { 2048, 1024, 256, 9 },
                           Case { 4096, 2048, 512, 9 }, Case { 4095, 2048, 512, 8 } })
    {
        SCOPED_TRACE (c.count);
        std::vector<float> x ((size_t) c.count, 0.25f);
        Dsp::Spectrogram s;
        Dsp::stft (x.data(), c.count, c.window, c.hop, s);
        EXPECT_EQ (s.frames, c.frames);
        EXPECT_EQ (s.bins, c.window / 2 + 1);
        EXPECT_EQ (s.win, c.window);
        EXPECT_EQ (s.hop, c.hop);
        const auto cells = (size_t) (c.frames * s.bins);
        EXPECT_EQ (s.re.size(), cells);
        EXPECT_EQ (s.im.size(), cells);
        EXPECT_EQ (s.mag.size(), cells);
    }

    // A spectrogram reused for a shorter signal equals a fresh one.
    const auto x = noise (5000, 8);
    Dsp::Spectrogram reused, fresh;
    Dsp::stft (x.data(), 5000, 1024, 256, reused);
    // The second call shrinks the signal from 20 frames to 12, so any stale cells left from the
    // longer run would break the equality.
    Dsp::stft (x.data(), 3000, 1024, 256, reused);
    Dsp::stft (x.data(), 3000, 1024, 256, fresh);
    EXPECT_EQ (reused.frames, fresh.frames);
    EXPECT_EQ (reused.re, fresh.re);
    EXPECT_EQ (reused.im, fresh.im);
    EXPECT_EQ (reused.mag, fresh.mag);

    Dsp::Spectrogram silent;
    // A null pointer is accepted when count is 0, and the one frame it yields is all zeros.
    Dsp::stft (nullptr, 0, 1024, 256, silent);
    ASSERT_EQ (silent.frames, 1);
    for (float m : silent.mag)
        EXPECT_EQ (m, 0.0f);
}

TEST (DspStft, FramesAreCentredOnTheirHop)
{
    constexpr int W = 1024, H = 256, N = 8192;
    std::vector<float> x ((size_t) N, 0.0f);
    // With frames centred on multiples of the hop, frame 10 is centred at sample 2560.
    x[10 * H] = 1.0f;   // the centre of frame 10, where the Hann window is 1

    Dsp::Spectrogram s;
    Dsp::stft (x.data(), N, W, H, s);

    // At the window centre the impulse has a flat magnitude of 1 and phase (-1)^k.
    for (int k = 0; k < s.bins; ++k)
    {
        // Cells are stored frame-major: frame × bins + bin.
        const auto cell = (size_t) (10 * s.bins + k);
        EXPECT_NEAR (s.mag[cell], 1.0f, 1e-5f);
        // The impulse sits at offset W/2 = 512 within the frame, and e^(-2πi·k·512/1024) = (-1)^k.
        EXPECT_NEAR (s.re[cell], (k % 2 == 0) ? 1.0f : -1.0f, 1e-5f);
        EXPECT_NEAR (s.im[cell], 0.0f, 1e-5f);
    }
    // One hop away the impulse sits a quarter window off centre, where the window is 0.5.
    EXPECT_NEAR (s.mag[(size_t) (9 * s.bins)], 0.5f, 1e-5f);
    EXPECT_NEAR (s.mag[(size_t) (11 * s.bins)], 0.5f, 1e-5f);
    // Two hops away it lies at the window's edge or outside the frame.
    EXPECT_NEAR (s.mag[(size_t) (8 * s.bins)], 0.0f, 1e-6f);
    EXPECT_NEAR (s.mag[(size_t) (13 * s.bins)], 0.0f, 1e-6f);

    // The first frame is half zeros: a constant signal fills only the window's second half.
    std::vector<float> ones ((size_t) N, 1.0f);
    Dsp::stft (ones.data(), N, W, H, s);
    // A Hann window sums to W/2 = 512, so a full frame of ones gives 512 in bin 0. Frame 0,
    // centred on sample 0, sees only the second half and gives about 256.
    const float full = s.re[(size_t) (8 * s.bins)];
    EXPECT_NEAR (full, W / 2.0f, 1e-2f);
    EXPECT_NEAR (s.re[0], full / 2.0f, 1.0f);   // half a window, give or take its centre sample
}

// ------------------------------------------------------------------------------------------------
TEST (DspBandpass, KeepsPhaseAndHalvesAmplitudeAtTheEdges)
{
    // One second at 44.1 kHz.
    constexpr double rate = 44100.0;
    constexpr int N = 44100;

    // In the pass band a sine comes out in phase and at nearly its level.
    const auto in = sine (1000.0, rate, N);
    const auto out = Dsp::bandpassZeroPhase (in, 250.0, 3000.0, rate);
    ASSERT_EQ (out.size(), in.size());
    // The residual check compares sample by sample against the scaled input, so any phase shift in
    // the pass band would leave a large error.
    EXPECT_NEAR (middleRms (out) / middleRms (in), 1.0, 0.05);
    double residual = 0.0;
    const double gain = middleRms (out) / middleRms (in);
    for (int i = N / 4; i < 3 * N / 4; ++i)
        residual = std::max (residual, std::abs (out[(size_t) i] - gain * in[(size_t) i]));
    EXPECT_LT (residual, 0.01);

    // At each edge the squared fourth-order Butterworth response is -6 dB.
    for (double edge : { 250.0, 3000.0 })
    {
        SCOPED_TRACE (edge);
        const auto s = sine (edge, rate, N);
        const auto f = Dsp::bandpassZeroPhase (s, 250.0, 3000.0, rate);
        // The forward-and-backward pass squares the magnitude: 1/√2 at each edge per pass gives
        // 0.5 overall, which is 20·log10(0.5) = -6.02 dB.
        const double db = 20.0 * std::log10 (middleRms (f) / middleRms (s));
        EXPECT_NEAR (db, -6.02, 0.3);
    }

    // Far outside the band the response is deep down.
    for (double hz : { 40.0, 15000.0 })
    {
        const auto s = sine (hz, rate, N);
        EXPECT_LT (middleRms (Dsp::bandpassZeroPhase (s, 250.0, 3000.0, rate)), middleRms (s) * 0.01);
    }
}

TEST (DspBandpass, LowEdgeAtOneHertzRunsTheLowPassOnlyAndEdgesAreLimited)
{
    std::vector<float> dc (8192, 1.0f);
    // Low edges of 1, 0 and -5 Hz all leave DC at full level, so no high-pass runs for them; a 30
    // Hz edge, checked next, removes DC.
    for (double low : { 1.0, 0.0, -5.0 })
    {
        const auto y = Dsp::bandpassZeroPhase (dc, low, 1000.0, 44100.0);
        EXPECT_NEAR (y[4096], 1.0f, 1e-3f) << "low " << low;
    }
    EXPECT_LT (std::abs (Dsp::bandpassZeroPhase (dc, 30.0, 1000.0, 44100.0)[4096]), 1e-3f);

    const auto x = noise (4096, 5);
    // A high edge of 30000 Hz gives exactly the same output as 21609 Hz, so edges above that value
    // are limited to it.
    EXPECT_EQ (Dsp::bandpassZeroPhase (x, 3000.0, 30000.0, 44100.0),
               Dsp::bandpassZeroPhase (x, 3000.0, 21609.0, 44100.0));
    // The rate argument is not read: the filters are built for 44100 Hz.
    EXPECT_EQ (Dsp::bandpassZeroPhase (x, 250.0, 3000.0, 96000.0), Dsp::bandpassZeroPhase (x, 250.0, 3000.0, 44100.0));
    // Empty input gives empty output.
    EXPECT_TRUE (Dsp::bandpassZeroPhase ({}, 250.0, 3000.0, 44100.0).empty());
}

// ------------------------------------------------------------------------------------------------
TEST (DspResample, OutputLengths)
{
    struct Case { double rate; int count; size_t expected; };
    // Lengths scale by 44100 / rate: 1000 × 44100 / 22050 = 2000. A single input sample still
    // yields one sample, and counts of zero or below yield none.
    for (const auto& c : { Case { 48000.0, 48000, 44100 }, Case { 22050.0, 1000, 2000 }, Case { 96000.0, 1, 1 },
                           Case { 44100.3, 777, 777 }, Case { 88200.0, 10, 5 }, Case { 48000.0, 0, 0 },
                           Case { 48000.0, -3, 0 } })
    {
        SCOPED_TRACE (c.rate);
        // At least one sample is made, so the data pointer is valid even for counts of 0 and -3.
        const auto x = noise (std::max (c.count, 1), 3);
        EXPECT_EQ (Dsp::resample (x.data(), c.count, c.rate, 44100.0).size(), c.expected);
    }

    // Within half a hertz of 44100 the input comes back unchanged; so does a rate that is not a
    // finite positive number, which is taken as 44100 Hz.
    const auto x = noise (500, 4);
    for (double rate : { 44100.3, 44099.6, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity() })
        EXPECT_EQ (Dsp::resample (x.data(), 500, rate, 44100.0), x) << "rate " << rate;
}

TEST (DspResample, KeepsASinesFrequencyAndLevel)
{
    for (double rate : { 22050.0, 32000.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // One second of input at each rate, so each output should hold one second at 44.1 kHz.
        const int count = (int) rate;   // one second
        const auto x = sine (1000.0, rate, count, 0.5f);
        const auto y = Dsp::resample (x.data(), count, rate, 44100.0);
        EXPECT_NEAR (zeroCrossingHz (y, 44100.0), 1000.0, 0.05);
        // A sine of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.354.
        EXPECT_NEAR (middleRms (y), 0.5 / std::sqrt (2.0), 0.005);
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v));
    }

    // Above the new Nyquist a tone is strongly attenuated (over 20 dB) before it folds back.
    const auto high = sine (30000.0, 96000.0, 96000);
    // 30 kHz lies above the 22.05 kHz Nyquist of the new rate and would fold to 44100 - 30000 =
    // 14.1 kHz. Keeping it under 0.1 of the input RMS means at least 20 dB of attenuation.
    EXPECT_LT (middleRms (Dsp::resample (high.data(), 96000, 96000.0, 44100.0)), 0.1 * middleRms (high));
}

// ------------------------------------------------------------------------------------------------
TEST (DspMono, AveragesChannels)
{
    juce::AudioBuffer<float> stereo (2, 64);
    stereo.clear();
    for (int i = 0; i < 64; ++i)
    {
        stereo.setSample (0, i, 1.0f);
        stereo.setSample (1, i, -1.0f);
    }
    // Opposite channels of +1 and -1 average to exactly 0.
    EXPECT_EQ (Dsp::toMono (stereo), std::vector<float> (64, 0.0f));

    juce::AudioBuffer<float> three (3, 4);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            three.setSample (c, i, (float) (c + i));
    // Channel c holds c + i, and the mean over c = 0, 1, 2 is 1 + i.
    const auto mono = Dsp::toMono (three);
    ASSERT_EQ (mono.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (mono[(size_t) i], (float) (1 + i));

    // No channels but 32 samples gives 32 zeros; no samples gives an empty vector.
    EXPECT_EQ (Dsp::toMono (juce::AudioBuffer<float> (0, 32)), std::vector<float> (32, 0.0f));
    EXPECT_TRUE (Dsp::toMono (juce::AudioBuffer<float> (2, 0)).empty());
    EXPECT_TRUE (Dsp::toMono (juce::AudioBuffer<float>()).empty());
}

TEST (DspPercentile, RanksRoundHalfAwayAndClamp)
{
    struct Case { std::vector<float> v; float p; float expected; };
    // The rank is lround(p × (size - 1)) clamped to the sorted range. For { 5, 9, 1, 7 } at 1.5
    // the rank is 4.5, clamped to 3, giving 9. NaN lands on the smallest value, and an empty input
    // gives 0.
    const Case cases[] = {
        { { 3, 1, 2 }, 0.5f, 2 },
        { { 4, 1, 3, 2 }, 0.5f, 3 },          // rank lroundf(1.5) = 2: the third smallest
        { { 5, 9, 1, 7 }, 1.5f, 9 },
        { { 5, 9, 1, 7 }, -0.5f, 1 },
        { { 5, 9, 1, 7 }, std::numeric_limits<float>::quiet_NaN(), 1 },
        { { 10, 20, 30, 40, 50 }, 0.25f, 20 },
        { { 42 }, 0.9f, 42 },
        { {}, 0.5f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Dsp::percentile (c.v, c.p), c.expected) << "p " << c.p << " size " << c.v.size();
}

// ------------------------------------------------------------------------------------------------
// Golden values worked out independently with arbitrary-precision integer arithmetic.
TEST (DspRng, MatchesIndependentXorshiftValues)
{
    // For each seed, the first three raw 64-bit outputs, then the top 24 and the top 32 bits of
    // those same outputs.
    struct Case { std::uint64_t seed; std::uint64_t next[3]; std::uint32_t upper24[3]; std::uint32_t upper32[3]; };
    const Case cases[] = {
        { 1, { 0x47e4ce4b896cdd1dULL, 0xabcfa6a8e079651dULL, 0xb9d10d8feb731f57ULL },
          { 4711630, 11259814, 12177677 }, { 1206177355u, 2882512552u, 3117485455u } },
        { 0x9E3779B97F4A7C15ULL, { 0x0d83b3e29a21487aULL, 0x54c44c79f1fe9d67ULL, 0xa845f342007a0e78ULL },
          { 885683, 5555276, 11027955 }, { 226735074u, 1422150777u, 2823156546u } },
        { 12345, { 0x9857fb32c9efb5e4ULL, 0xc0ceba4b4a71bce4ULL, 0x1399ce5b8adb52c4ULL },
          { 9983995, 12635834, 1284558 }, { 2555902770u, 3234773579u, 328846939u } },
    };
    for (const auto& c : cases)
    {
        Dsp::Rng a (c.seed), b (c.seed), d (c.seed);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (a.next(), c.next[i]);
            // uniform() scales the top 24 bits by 2^-24, so 0x47e4ce (4711630) becomes 4711630 ×
            // 2^-24.
            EXPECT_EQ (b.uniform(), (float) c.upper24[i] * 5.96046448e-08f);
            EXPECT_EQ (d.nextU32(), c.upper32[i]);
        }
    }
}

TEST (DspRng, GaussConsumesExactlyTwoUniformDraws)
{
    Dsp::Rng g (2024), twin (2024);
    for (int i = 0; i < 100; ++i)
    {
        const float u1 = twin.uniform();
        const float u2 = twin.uniform();
        // Box–Muller with u1 floored at 1e-7, so the log never sees zero. Equal state afterwards
        // shows gauss takes exactly two uniform draws and keeps no cached second value.
        const float expected = std::sqrt (-2.0f * std::log (std::max (u1, 1e-7f))) * std::cos (6.2831855f * u2);
        ASSERT_EQ (g.gauss(), expected);
        ASSERT_EQ (g.state, twin.state);
    }

    // Same seed, same sequence, whatever mix of draws.
    Dsp::Rng x (77), y (77);
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ (x.uniform(), y.uniform());
        EXPECT_EQ (x.gauss(), y.gauss());
        EXPECT_EQ (x.nextU32(), y.nextU32());
    }

    // Roughly standard normal.
    Dsp::Rng s (9);
    double sum = 0.0, sq = 0.0;
    constexpr int n = 20000;
    for (int i = 0; i < n; ++i)
    {
        const double v = s.gauss();
        sum += v;
        sq += v * v;
    }
    // Over 20000 draws the mean must be within 0.03 of 0 and the mean square within 0.05 of 1.
    EXPECT_NEAR (sum / n, 0.0, 0.03);
    EXPECT_NEAR (sq / n, 1.0, 0.05);
}
