/*
 * Tests the separation stage piece by piece and then as a whole. It covers how hitSpectrum and
 * hitFrame index a band-energy matrix at its edges, and how StreamRebuilder turns per-band gains
 * back into audio. It also checks that bandEnergies are band means of an STFT magnitude, and what
 * a full separate run produces. runStage sets up a RunControl whose progress callback records
 * every status text, so a test can tell which steps ran. Band-energy and gain matrices are laid
 * out band-major: band b, frame t sits at b * frames + t.
 */
#include <gtest/gtest.h>

#include "AnalysisTestSignals.h"
#include "analysis/SeparationStage.h"

#include <cmath>

using namespace Analysis::detail;

namespace
{
    // Collects what one separate call leaves behind: the progress texts in order, the per-lane
    // stat array, the Separation result and how the run ended. end starts as cancelled, so a run
    // that never sets it reads as cancelled.
    struct StageRun
    {
        std::vector<juce::String> texts;
        std::array<int32_t, kNumInst> laneStat {};
        Separation out;
        SeparationEnd end = SeparationEnd::cancelled;
    };

    StageRun runStage (const std::vector<float>& mono, const std::vector<Onset::Event>& events,
                       const CleanHits& clean, const std::vector<RefTemplate>& references)
    {
        StageRun r;
        // Marks each lane that has a reference, so the stage can tell reference lanes from lanes
        // that must rely on clean hits.
        std::array<bool, kNumInst> hasReference {};
        for (const auto& ref : references)
            hasReference[(size_t) ref.inst] = true;
        // Appends each progress text to r.texts and returns true on every call.
        const Analysis::ProgressFn progress = [&r] (float, const juce::String& text) { r.texts.push_back (text); return true; };
        const CancelQuery none;
        RunControl run (progress, none);
        // The mix spectrum is computed from the same mono signal and passed next to the inputs.
        r.end = separate ({ mono, events, clean, references, hasReference }, mixSpectrum (mono), run, r.laneStat, r.out);
        return r;
    }

    // Builds onsets that carry only a time; every other field is value-initialised.
    std::vector<Onset::Event> eventsAt (const std::vector<double>& times)
    {
        std::vector<Onset::Event> events;
        for (double t : times)
        {
            Onset::Event e {};
            e.time = t;
            events.push_back (e);
        }
        return events;
    }

    // Makes a 22050-sample reference with one synthetic hit at 0.01 s. The kick lane gets a kick,
    // and every other lane gets a hat.
    RefTemplate referenceOf (Inst lane)
    {
        std::vector<float> audio (22050, 0.0f);
        if (lane == kick)
            TestSignals::addKick (audio, 0.01);
        else
            TestSignals::addHat (audio, 0.01, 0.5f, 999);
        return { lane, audio, 0.01 };
    }
}

TEST (SeparationStage, HitSpectrumAtTheEdges)
{
    // Two bands over ten frames: band 0 counts frames, band 1 is constant.
    const int bands = 2, frames = 10;
    // Band-major layout: band 0 holds 0..9 in its frames, and band 1 holds 1.0 everywhere.
    std::vector<float> energies ((size_t) bands * frames);
    for (int t = 0; t < frames; ++t)
    {
        energies[(size_t) t] = (float) t;
        energies[(size_t) frames + t] = 1.0f;
    }
    // One 512-sample hop at 44100 Hz, so 5 * hop lands on frame 5.
    const double hop = 512.0 / 44100.0;

    const auto atZero = hitSpectrum (energies, bands, frames, 0.0);
    EXPECT_FLOAT_EQ (atZero[0], 2.0f);        // mean of frames 0..4, less 0.7 x frame 0
    EXPECT_FLOAT_EQ (atZero[1], 1.0f - 0.7f); // flat band: 30 % is left

    const auto middle = hitSpectrum (energies, bands, frames, 5 * hop);
    // At frame 5 the result is the mean of frames 5..9 (7) less 0.7 times frame 2, the frame three
    // before the hit.
    EXPECT_FLOAT_EQ (middle[0], 7.0f - 0.7f * 2.0f);

    // Past the end the window shrinks to frame 9 alone (9), and the frame three before it is frame
    // 6.
    const auto pastTheEnd = hitSpectrum (energies, bands, frames, 100.0);
    EXPECT_FLOAT_EQ (pastTheEnd[0], 9.0f - 0.7f * 6.0f);

    const auto negative = hitSpectrum (energies, bands, frames, -1.0);
    // Negative times clamp to frame 0.
    EXPECT_EQ (negative, atZero);

    // hitFrame rounds to the nearest frame: 2.6 hops gives 3 and 2.4 hops gives 2.
    EXPECT_EQ (hitFrame (2.6 * hop, frames), 3);
    EXPECT_EQ (hitFrame (2.4 * hop, frames), 2);
}

TEST (SeparationStage, UnitGainsRebuildTheInput)
{
    // Fills the input with noise from a linear congruential generator seeded with 5.
    std::vector<float> x (20000);
    uint32_t s = 5;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits of the state, divided by 2^23 and shifted, give samples in [-1, 1).
        v = (float) (s >> 8) / 8388608.0f - 1.0f;
    }
    Dsp::Spectrogram S;
    Dsp::stft (x.data(), (int) x.size(), kSeparationWindow, kSeparationHop, S);
    const Nmf::BandMap map (S.bins);
    const StreamRebuilder rebuilder (S, map, (int) x.size());
    // With every gain at 1 the rebuilt signal stays within 1e-4 of the input at every sample.
    const auto y = rebuilder.rebuild (std::vector<float> ((size_t) map.bands * S.frames, 1.0f));
    ASSERT_EQ (y.size(), x.size());
    float worst = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
        worst = std::max (worst, std::abs (y[i] - x[i]));
    EXPECT_LT (worst, 1e-4f);

    // Rebuilt in spans, with gains that vary by band and frame, the stream is the same to the bit.
    const auto gainOf = [] (int b, int t) { return 0.5f + 0.5f * std::sin (0.37f * (float) b + 0.11f * (float) t); };
    std::vector<float> gains ((size_t) map.bands * S.frames);
    for (int b = 0; b < map.bands; ++b)
        for (int t = 0; t < S.frames; ++t)
            gains[(size_t) b * S.frames + t] = gainOf (b, t);
    const auto whole = rebuilder.rebuild (gains);
    std::vector<float> pieces (x.size());
    // Spans of 3001 samples, the last one shorter. For each frame t the callback fills the gains
    // of all bands, and the stitched result must equal the whole rebuild exactly.
    for (int first = 0; first < (int) x.size(); first += 3001)
    {
        const int last = std::min ((int) x.size(), first + 3001);
        rebuilder.rebuildSpan ([&] (int t, float* g) { for (int b = 0; b < map.bands; ++b) g[b] = gainOf (b, t); },
                               first, last, pieces.data() + first);
    }
    EXPECT_EQ (pieces, whole);

    // Zero gains must give exact zeros, not just small values.
    const auto silent = rebuilder.rebuild (std::vector<float> ((size_t) map.bands * S.frames, 0.0f));
    for (float v : silent)
        ASSERT_EQ (v, 0.0f);
}

TEST (SeparationStage, BandEnergiesAreBandMeans)
{
    std::vector<float> x (8192, 0.0f);
    TestSignals::addHat (x, 0.05);
    Dsp::Spectrogram S;
    Dsp::stft (x.data(), (int) x.size(), kSeparationWindow, kSeparationHop, S);
    const Nmf::BandMap map (S.bins);
    const auto V = bandEnergies (S, map);
    ASSERT_EQ (V.size(), (size_t) map.bands * S.frames);
    // Spot check at frame 6, band 60: the energy is the mean magnitude over the band's bins,
    // firstBin through lastBin inclusive.
    const int t = 6, b = 60;
    float sum = 0.0f;
    for (int q = map.firstBin[b]; q <= map.lastBin[b]; ++q)
        sum += S.mag[(size_t) t * S.bins + q];
    EXPECT_FLOAT_EQ (V[(size_t) b * S.frames + t], sum / (float) (map.lastBin[b] - map.firstBin[b] + 1));
}

TEST (SeparationStage, TwoTemplatesSeparateTheLanes)
{
    const auto loop = TestSignals::kickHatLoop (2.0);
    auto events = eventsAt ({ 0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75 });
    CleanHits clean;
    clean[kick] = { 2, 6 }; // ignored: the kick has a reference
    clean[snare] = { 1 };   // a lane from clean hits alone
    // Kick and hatC get reference templates, and snare gets a template built from its single clean
    // hit.
    const auto r = runStage (loop.audio, events, clean, { referenceOf (kick), referenceOf (hatC) });
    ASSERT_EQ (r.end, SeparationEnd::completed);
    // All three steps report, in this order.
    EXPECT_EQ (r.texts, (std::vector<juce::String> { "Building templates", "Separating instruments (NMF)", "Rebuilding streams" }));
    EXPECT_TRUE (r.out.separated);
    // The template lanes come out as kick, snare, hatC, although the references were given as
    // kick, hatC.
    EXPECT_EQ (r.out.templateLanes, (std::vector<int> { kick, snare, hatC }));
    EXPECT_EQ (r.out.laneTemplateIndex[kick], 0);
    EXPECT_EQ (r.out.laneTemplateIndex[snare], 1);
    EXPECT_EQ (r.out.laneTemplateIndex[hatC], 2);
    EXPECT_EQ (r.out.laneTemplateIndex[clap], -1);
    // laneStat is -1 for a lane whose template came from a reference and the clean-hit count (here
    // 1) for a lane built from clean hits.
    EXPECT_EQ (r.laneStat[kick], -1);
    EXPECT_EQ (r.laneStat[snare], 1);
    EXPECT_EQ (r.laneStat[hatC], -1);
    // There is one stream and one activation per template lane, and each stream is as long as the
    // input.
    ASSERT_EQ (r.out.laneStreamList.size(), (size_t) 3);
    for (const auto& stream : r.out.laneStreamList)
        EXPECT_EQ (stream.size(), loop.audio.size());
    ASSERT_EQ (r.out.laneActivation.size(), (size_t) 3);

    // The kick's activation rises at kicks, the hat's at hats: every onset here has a hat, and
    // the even ones a kick too.
    const auto& kickRise = r.out.laneActivation[0];
    const auto& hatRise = r.out.laneActivation[2];
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_GT (hatRise[i], 0.0f);
        // Odd onsets carry only a hat, so the kick activation there must stay below a quarter of
        // its value at the first onset.
        if (i % 2 == 1)
            EXPECT_LT (kickRise[i], 0.25f * kickRise[0]);
    }

    // The kick stream holds the low thump, the hat stream the hiss: compare energy at a kick.
    const auto energyAround = [] (const std::vector<float>& x, double t)
    {
        double e = 0.0;
        // Sums squared samples over 2000 samples, starting at t seconds taken at 44100 Hz.
        for (int i = (int) (t * 44100); i < (int) (t * 44100) + 2000; ++i)
            e += (double) x[(size_t) i] * x[(size_t) i];
        return e;
    };
    // At 0.5 s, a kick, the kick stream must hold more than ten times the energy of the hat
    // stream.
    EXPECT_GT (energyAround (r.out.laneStreamList[0], 0.5), 10.0 * energyAround (r.out.laneStreamList[2], 0.5));
}

TEST (SeparationStage, OneTemplateStopsBeforeTheFactorisation)
{
    const auto loop = TestSignals::kickHatLoop (2.0);
    CleanHits clean;
    clean[snare] = { 0, 1, 2 };
    // A reference that sums to nothing gives no template, and its lane does not fall back to
    // its clean hits.
    RefTemplate silent { kick, std::vector<float> (20000, 0.0f) };
    // These kick clean hits are never used, because the kick lane has a reference, even one that
    // yields no template.
    clean[kick] = { 0, 2 };
    const auto r = runStage (loop.audio, eventsAt ({ 0.0, 0.25, 0.5 }), clean, { silent });
    // With only the snare template the run stops after the template step: separated stays false
    // and no streams are built.
    EXPECT_EQ (r.end, SeparationEnd::tooFewTemplates);
    EXPECT_EQ (r.texts, (std::vector<juce::String> { "Building templates" }));
    EXPECT_FALSE (r.out.separated);
    EXPECT_EQ (r.out.templateLanes, (std::vector<int> { snare }));
    // The snare counts its three clean hits, and the kick, with neither a template nor a fallback,
    // counts 0.
    EXPECT_EQ (r.laneStat[snare], 3);
    EXPECT_EQ (r.laneStat[kick], 0);
    EXPECT_TRUE (r.out.laneStreamList.empty());
}
