#include "SignalChecks.h"

#include "analysis/Features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{

constexpr double kTwoPi = 6.283185307179586;

std::vector<float> silence (int n)
{
    return std::vector<float> ((size_t) n, 0.0f);
}

// A sine of `hz` starting at `onset`, lasting `samples`.
std::vector<float> toneAt (int n, int onset, int samples, double hz, float amp = 0.5f)
{
    auto x = silence (n);
    for (int i = 0; i < samples && onset + i < n; ++i)
        x[(size_t) (onset + i)] = amp * (float) std::sin (kTwoPi * hz * i / 44100.0);
    return x;
}

// Band-limited noise from the onset with amplitude exp(-t / tau); a band narrower than 300 Hz gives
// a sine at the band's centre instead, since noise that narrow fluctuates too slowly to have a
// clean decay.
std::vector<float> decayingBand (int n, int onset, double lowHz, double highHz, double tauSeconds)
{
    std::vector<float> source ((size_t) n, 0.0f);
    if (highHz - lowHz < 300.0)
    {
        for (int i = onset; i < n; ++i)
            source[(size_t) i] = 0.5f * (float) std::sin (kTwoPi * 0.5 * (lowHz + highHz) * (i - onset) / 44100.0);
    }
    else
    {
        Dsp::Rng rng (12345);
        std::vector<float> white ((size_t) n, 0.0f);
        for (auto& v : white)
            v = 2.0f * rng.uniform() - 1.0f;
        source = Dsp::bandpassZeroPhase (white, lowHz, highHz, 44100.0);
    }
    auto x = silence (n);
    for (int i = onset; i < n; ++i)
        x[(size_t) i] = source[(size_t) i] * (float) std::exp (-(i - onset) / 44100.0 / tauSeconds);
    return x;
}

double melOf (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

} // namespace

TEST (Features, SilenceGivesTheFloorValues)
{
    const auto x = silence (44100);
    const auto f = Features::extract (x.data(), (int) x.size(), 22050, 11025);

    EXPECT_NEAR (f[0], std::log2 (30.0), 1e-5);
    EXPECT_NEAR (f[1], std::log2 (30.0), 1e-5);
    EXPECT_NEAR (f[2], std::log2 (43.06640625), 1e-5);
    EXPECT_NEAR (f[3], std::log2 (43.06640625), 1e-5);
    EXPECT_NEAR (f[4], 0.0, 1e-6);
    for (int i = 6; i <= 12; ++i)
        EXPECT_NEAR (f[(size_t) i], std::log10 (0.002), 1e-5) << "slot " << i;
    EXPECT_NEAR (f[14], std::log10 (1001.0), 1e-5);
    for (int i = 18; i <= 23; ++i)
        EXPECT_NEAR (f[(size_t) i], 0.0, 1e-5) << "slot " << i;
    for (int i : { 5, 13, 15, 16, 17, 24, 25, 26, 27, 28, 29, 30, 31 })
        EXPECT_EQ (f[(size_t) i], 0.0f) << "slot " << i;
}

TEST (Features, PitchOfTones)
{
    const int n = 44100, onset = 11025;

    // 200 Hz for the whole window: body and attack agree.
    {
        const auto x = toneAt (n, onset, 22050, 200.0);
        const auto f = Features::extract (x.data(), n, onset, 11025);
        EXPECT_NEAR (f[24], std::log2 (200.0), 0.01);
        EXPECT_GT (f[25], 0.9f);
        EXPECT_NEAR (f[29], 0.0, 0.01);
    }
    // 1 kHz lies above the search band: no pitch.
    {
        const auto x = toneAt (n, onset, 22050, 1000.0);
        const auto f = Features::extract (x.data(), n, onset, 11025);
        EXPECT_EQ (f[24], 0.0f);
        EXPECT_EQ (f[25], 0.0f);
        EXPECT_EQ (f[29], 0.0f);
    }
    // 20 Hz peaks on the band's first bin, where the interpolation is held at one bin below it.
    {
        const auto x = toneAt (n, onset, 22050, 20.0);
        const auto f = Features::extract (x.data(), n, onset, 11025);
        EXPECT_NEAR (f[24], std::log2 (2 * 10.7666015625), 1e-4);
    }
}

TEST (Features, SpectralShapeOfKnownSignals)
{
    const int n = 44100, onset = 11025;

    // A 4 kHz sine: the high band dominates, the spectrum is one narrow peak.
    {
        const auto x = toneAt (n, onset, 30000, 4000.0);
        const auto f = Features::extract (x.data(), n, onset, 11025);
        // Magnitudes weigh the window's side lobes and the splatter of the sudden start in.
        EXPECT_NEAR (f[0], std::log2 (4000.0), 0.05);               // centroid
        EXPECT_LT (f[1], std::log2 (2000.0));                       // spread
        EXPECT_NEAR (f[2], std::log2 (4000.0), 0.03);               // 85 % roll-off
        EXPECT_NEAR (f[3], std::log2 (4000.0), 0.03);               // 15 % roll-off
        EXPECT_LT (f[4], -2.0f);                                    // far from flat
        EXPECT_NEAR (f[5], 8000.0 / 44100.0, 0.002);                // two crossings per cycle
        EXPECT_NEAR (f[10], 0.0, 0.01);                             // 2.0-5.0 kHz holds it all
        for (int i : { 6, 7, 8, 9, 12 })
            EXPECT_LT (f[(size_t) i], -2.4f) << "slot " << i;
        EXPECT_NEAR (f[17], 10.0 * std::log10 (2.0) / 10.0, 0.02);  // a sine's crest, 3 dB
        EXPECT_GT (f[30], 1.8f);                                    // peaky
        EXPECT_EQ (f[31], 1.0f);
    }
    // White noise: flat, dominated by the high band. The onset spectrum averages three frames'
    // power, whose log-mean lies digamma (3) - ln 3 below the mean's log.
    {
        Dsp::Rng rng (3);
        auto x = silence (n);
        for (int i = onset; i < n; ++i)
            x[(size_t) i] = rng.uniform() - 0.5f;
        const auto f = Features::extract (x.data(), n, onset, 11025);
        EXPECT_NEAR (f[4], (0.922784 - std::log (3.0)) / std::log (10.0), 0.04);
        EXPECT_NEAR (f[0], std::log2 (0.5 * 43.06640625 * 513), 0.1);   // half of the 1..512 bins
        EXPECT_EQ (f[31], 1.0f);
        EXPECT_LT (f[30], 0.8f);
        EXPECT_GT (f[1], std::log2 (4000.0));
    }
}

TEST (Features, BodyPitchAndGlideNeedALongEnoughWindow)
{
    // 200 Hz for the first 40 ms, then 100 Hz.
    const int n = 44100, onset = 11025, split = 1764;
    auto x = toneAt (n, onset, split, 200.0);
    const auto low = toneAt (n, onset + split, 20000, 100.0);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += low[i];

    const auto shortWindow = Features::extract (x.data(), n, onset, 2646);
    EXPECT_NEAR (shortWindow[24], std::log2 (200.0), 0.02);
    EXPECT_EQ (shortWindow[29], 0.0f);

    const auto longWindow = Features::extract (x.data(), n, onset, 2647);
    EXPECT_NEAR (longWindow[24], std::log2 (100.0), 0.02);
    EXPECT_NEAR (longWindow[29], 1.0, 0.03);   // log2 (200 / 100): the pitch falls
}

TEST (Features, DecayingSoundInEachBand)
{
    struct Case
    {
        double lowHz, highHz;
        int dominant;
    };
    const Case cases[] = { { 60.0, 230.0, 0 }, { 500.0, 2500.0, 1 }, { 4000.0, 12000.0, 2 } };
    const int n = 44100, onset = 11025;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dominant);
        double previousDecay = 0.0;
        for (double tau : { 0.01, 0.03 })
        {
            const auto x = decayingBand (n, onset, c.lowHz, c.highHz, tau);
            const auto f = Features::extract (x.data(), n, onset, 11025);
            EXPECT_EQ (f[31], 0.5f * (float) c.dominant);

            const double frames = std::pow (10.0, (double) f[14]) - 1.0;
            EXPECT_GT (frames, previousDecay);
            previousDecay = frames;
            if (c.dominant == 0)
                EXPECT_EQ (f[27], f[14]);
            if (c.dominant == 2)
                EXPECT_EQ (f[28], f[14]);

            // The low band's 10 ms frames reach past the onset into the pre-onset level that is
            // taken away, so its residual falls early; the narrower bands follow the true decay:
            // -20 dB after tau * ln 10, one frame per millisecond, and 8.7 dB per tau.
            if (c.dominant == 0)
                continue;
            const double expectedFrames = tau * std::log (10.0) * 1000.0;
            EXPECT_NEAR (frames, expectedFrames, 0.2 * expectedFrames + 3.0);
            EXPECT_NEAR (f[15], -8.6859 * 0.030 / tau / 60.0, 0.05);
        }
    }
}

TEST (Features, ReattacksCountStrikesAfterADip)
{
    // Strikes of a 1 kHz tone that dies away within a few milliseconds.
    const auto strikes = [] (std::initializer_list<double> timesMs)
    {
        const int n = 44100, onset = 11025;
        auto x = silence (n);
        for (double t : timesMs)
        {
            const int at = onset + (int) (t * 44.1);
            for (int i = 0; at + i < n; ++i)
                x[(size_t) (at + i)] += 0.4f * (float) (std::sin (kTwoPi * 1000.0 * i / 44100.0) * std::exp (-i / 132.0));
        }
        return Features::extract (x.data(), n, onset, 11025)[26];
    };
    EXPECT_EQ (strikes ({ 0.0 }), 1.0f);
    EXPECT_EQ (strikes ({ 0.0, 12.0 }), 2.0f);
    EXPECT_EQ (strikes ({ 0.0, 12.0, 24.0 }), 3.0f);
    EXPECT_EQ (strikes ({ 0.0, 1.5 }), 1.0f);    // a flam too tight to dip between its strokes
    EXPECT_EQ (strikes ({ 0.0, 50.0 }), 1.0f);   // beyond the 45 ms that are searched
}

TEST (Features, ShortWindowsUseFewerFramesButTheFullEnvelope)
{
    const int n = 44100, onset = 11025;
    const auto x = decayingBand (n, onset, 300.0, 8000.0, 0.05);
    const int envelopeSlots[] = { 13, 14, 15, 16, 26, 27, 28, 31 };

    // Below 882 samples the envelope window stays at 882.
    const auto tiny = Features::extract (x.data(), n, onset, 397);
    const auto minimum = Features::extract (x.data(), n, onset, 882);
    for (int s : envelopeSlots)
        EXPECT_EQ (tiny[(size_t) s], minimum[(size_t) s]) << "slot " << s;

    // The onset spectrum takes a second frame above 1287 samples and a third above 1772.
    const auto one = Features::extract (x.data(), n, onset, 1287);
    const auto two = Features::extract (x.data(), n, onset, 1288);
    const auto twoToo = Features::extract (x.data(), n, onset, 1772);
    const auto three = Features::extract (x.data(), n, onset, 1773);
    EXPECT_EQ (one[0], minimum[0]);
    EXPECT_NE (one[0], two[0]);
    EXPECT_NE (twoToo[0], three[0]);
}

TEST (Features, OnsetAtTheStartReadsZerosBeforeIt)
{
    // The same hit at sample 0 and after 5000 samples of silence: everything computed from the
    // plain signal (the onset spectrum and the pitch) agrees bit for bit.
    const int n = 30000, pad = 5000;
    const auto hit = toneAt (n, 0, 20000, 150.0);
    std::vector<float> padded ((size_t) (n + pad), 0.0f);
    std::copy (hit.begin(), hit.end(), padded.begin() + pad);

    const auto a = Features::extract (hit.data(), n, 0, 11025);
    const auto b = Features::extract (padded.data(), n + pad, pad, 11025);
    for (int s : { 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 18, 19, 20, 21, 22, 23, 24, 25, 29, 30 })
        EXPECT_EQ (a[(size_t) s], b[(size_t) s]) << "slot " << s;
}

TEST (Features, NonFiniteAndHugeSamplesGiveFiniteSlots)
{
    const int n = 44100, onset = 11025;
    auto x = decayingBand (n, onset, 100.0, 9000.0, 0.05);
    x[(size_t) onset + 10] = std::numeric_limits<float>::quiet_NaN();
    x[(size_t) onset + 300] = std::numeric_limits<float>::infinity();
    x[(size_t) onset - 500] = -std::numeric_limits<float>::infinity();
    x[(size_t) onset + 2000] = 3.0e38f;

    const auto f = Features::extract (x.data(), n, onset, 11025);
    for (size_t i = 0; i < f.size(); ++i)
        EXPECT_TRUE (std::isfinite (f[i])) << "slot " << i;

    const auto l = Features::measure (x.data(), n, onset + 20);
    EXPECT_TRUE (std::isfinite (l.peakDb) && std::isfinite (l.bodyDb) && std::isfinite (l.preDb));
}

TEST (Features, ExtractionOnSeveralThreadsMatchesASerialRun)
{
    const int n = 88200;
    auto x = silence (n);
    for (int hit = 0; hit < 8; ++hit)
    {
        const auto h = decayingBand (n, 4000 + hit * 10000, 60.0 + 100.0 * hit, 9000.0, 0.02 + 0.01 * hit);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += h[i];
    }
    const Features::Context ctx (x.data(), n);
    std::vector<int> onsets;
    for (int hit = 0; hit < 8; ++hit)
        onsets.push_back (4000 + hit * 10000);

    std::vector<Features::Vector> serial;
    for (int o : onsets)
        serial.push_back (Features::extract (ctx, o, 9956));

    std::vector<Features::Vector> parallel (onsets.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
        {
            for (size_t i = t; i < onsets.size(); i += 4)
                parallel[i] = Features::extract (ctx, onsets[i], 9956);
        });
    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_TRUE (sameBits (serial[i], parallel[i])) << "onset " << i;
}

TEST (Features, MelFilterbankFollowsTheHtkMelScale)
{
    const auto& bank = Features::tools().mel;
    ASSERT_EQ (bank.size(), 26u);

    // Edges equally spaced in HTK mel from 30 Hz to 16 kHz; triangles in Hz, peak 1.
    std::vector<double> edges (28);
    for (int i = 0; i < 28; ++i)
    {
        const double mel = melOf (30.0) + i * (melOf (16000.0) - melOf (30.0)) / 27.0;
        edges[(size_t) i] = 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0);
    }
    EXPECT_NEAR (edges[1], 119.73, 0.01);
    EXPECT_NEAR (edges[2], 220.49, 0.01);

    for (int b = 0; b < 26; ++b)
    {
        std::vector<float> expected (513, 0.0f);
        for (int k = 0; k <= 512; ++k)
        {
            const double hz = k * 44100.0 / 1024.0;
            const double rise = (hz - edges[(size_t) b]) / (edges[(size_t) b + 1] - edges[(size_t) b]);
            const double fall = (edges[(size_t) b + 2] - hz) / (edges[(size_t) b + 2] - edges[(size_t) b + 1]);
            expected[(size_t) k] = (float) std::max (0.0, std::min (rise, fall));
        }
        std::vector<float> actual (513, 0.0f);
        for (const auto& tap : bank[(size_t) b])
        {
            ASSERT_GE (tap.bin, 0);
            ASSERT_LE (tap.bin, 512);
            EXPECT_GT (tap.weight, 0.0f);
            actual[(size_t) tap.bin] = tap.weight;
        }
        for (int k = 0; k <= 512; ++k)
            EXPECT_NEAR (actual[(size_t) k], expected[(size_t) k], 1e-5) << "band " << b << " bin " << k;
    }
    EXPECT_EQ (bank.front().front().bin, 1);
    EXPECT_EQ (bank.back().back().bin, 371);
}

TEST (Features, ContextBandsAreTheSingleBandFilters)
{
    Dsp::Rng rng (77);
    std::vector<float> x (5000);
    for (auto& v : x)
        v = rng.gauss();
    const Features::Context ctx (x.data(), (int) x.size());
    const double edges[3][2] = { { 30.0, 300.0 }, { 300.0, 3000.0 }, { 3000.0, 16000.0 } };
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ (ctx.bands[k], Dsp::bandpassZeroPhase (x, edges[k][0], edges[k][1], 44100.0)) << "band " << k;

    // The three-band form falls back to single passes when a band has no high-pass.
    const auto mixed = Dsp::bandpassZeroPhase3 (x, { { { 0.5, 300.0 }, { 300.0, 3000.0 }, { 3000.0, 30000.0 } } });
    EXPECT_EQ (mixed[0], Dsp::bandpassZeroPhase (x, 0.5, 300.0, 44100.0));
    EXPECT_EQ (mixed[2], Dsp::bandpassZeroPhase (x, 3000.0, 30000.0, 44100.0));
}

TEST (Features, MeasureLevels)
{
    const int n = 10000;
    std::vector<float> x ((size_t) n, 0.5f);
    const auto mid = Features::measure (x.data(), n, 5000);
    EXPECT_NEAR (mid.peakDb, 20.0 * std::log10 (0.5), 1e-4);
    EXPECT_NEAR (mid.bodyDb, 20.0 * std::log10 (0.5), 1e-4);
    EXPECT_NEAR (mid.preDb, 20.0 * std::log10 (0.5), 1e-4);

    EXPECT_EQ (Features::measure (x.data(), n, 0).preDb, -180.0f);
    const auto beyond = Features::measure (x.data(), n, n + 1323);
    EXPECT_EQ (beyond.peakDb, -180.0f);
    EXPECT_EQ (beyond.bodyDb, -180.0f);
    EXPECT_EQ (beyond.preDb, -180.0f);
}

TEST (Features, WeightTable)
{
    const float expected[32] = { 1.3f, 0.8f, 1, 1, 1, 0.6f, 0.55f, 0.55f, 0.55f, 0.55f, 0.55f, 0.55f, 0.55f,
                                 1, 1.4f, 1, 1, 0.7f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                                 1.4f, 1.15f, 1.2f, 1.2f, 1.1f, 1.3f, 0.8f, 0.8f };
    const auto& w = Features::weights();
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (w[(size_t) i], expected[i]) << "slot " << i;
}
