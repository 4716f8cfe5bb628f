#include <gtest/gtest.h>

#include "analysis/Dsp.h"
#include "analysis/Onset.h"
#include "analysis/OnsetSteps.h"

#include <cmath>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.141592653589793;

// A low drum: a sine gliding from 150 Hz down to 50 Hz with a 150 ms decay.
void addKick (std::vector<float>& x, int start, float gain)
{
    double phase = 0.0;
    for (int i = 0; start + i < (int) x.size() && i < 30000; ++i)
    {
        const double t = i / kRate;
        phase += 2.0 * kPi * (50.0 + 100.0 * std::exp (-t / 0.03)) / kRate;
        x[(size_t) (start + i)] += gain * (float) (std::exp (-t / 0.15) * std::sin (phase));
    }
}

// A bright click: 400 samples of noise with a 1.4 ms decay.
void addClick (std::vector<float>& x, int start, float gain)
{
    Dsp::Rng rng ((std::uint64_t) start + 1);
    for (int i = 0; start + i < (int) x.size() && i < 400; ++i)
        x[(size_t) (start + i)] += gain * (float) std::exp (-i / 60.0) * (rng.uniform() * 2.0f - 1.0f);
}

// A soft low thump: 90 Hz with a 4 ms raised-cosine attack and a 100 ms decay, nothing bright.
void addThump (std::vector<float>& x, int start, float gain)
{
    for (int i = 0; start + i < (int) x.size() && i < 40000; ++i)
    {
        const double t = i / kRate;
        const double attack = t < 0.004 ? 0.5 - 0.5 * std::cos (kPi * t / 0.004) : 1.0;
        x[(size_t) (start + i)] += gain * (float) (attack * std::exp (-t / 0.1) * std::sin (2.0 * kPi * 90.0 * t));
    }
}

Onset::Result detect (const std::vector<float>& x, float sensitivity = 0.6f)
{
    return Onset::detect (x.data(), (int) x.size(), { sensitivity, 40.0f });
}

bool onRmsGrid (double time)
{
    const double index = time * Onset::detail::kRmsRate;
    return std::abs (index - std::round (index)) < 1e-6;
}
} // namespace

TEST (OnsetDetect, LengthEdgesAndSilence)
{
    const std::vector<float> shortest (2047, 0.5f);
    const auto tooShort = detect (shortest);
    EXPECT_TRUE (tooShort.events.empty());
    EXPECT_TRUE (tooShort.envelope.empty());
    EXPECT_EQ (tooShort.frameRate, 0.0);

    std::vector<float> oneWindow (2048, 0.0f);
    addClick (oneWindow, 1000, 0.8f);
    const auto minimal = detect (oneWindow);
    EXPECT_EQ (minimal.envelope.size(), 9u);
    EXPECT_EQ (minimal.frameRate, 172.265625);

    const std::vector<float> silence (10000, 0.0f);
    const auto quiet = detect (silence);
    EXPECT_EQ (quiet.envelope, std::vector<float> (10000 / 256 + 1, 0.0f));
    EXPECT_TRUE (quiet.events.empty());
    EXPECT_EQ (quiet.frameRate, 172.265625);
}

// Hits at known positions come back on the 16-sample grid within a couple of milliseconds,
// the first one too, even at the very start of the signal.
TEST (OnsetDetect, FindsClicksAndKicksAtTheirStart)
{
    std::vector<float> x (2 * 44100, 0.0f);
    const std::vector<int> kicks { 0, 22050, 44100, 66150 };
    const std::vector<int> clicks { 11025, 33075, 55125, 77175 };
    for (int s : kicks)
        addKick (x, s, 0.9f);
    for (int s : clicks)
        addClick (x, s, 0.5f);

    const auto r = detect (x);
    ASSERT_EQ (r.events.size(), kicks.size() + clicks.size());
    for (size_t i = 0; i < r.events.size(); ++i)
    {
        const auto& e = r.events[i];
        const bool isKick = i % 2 == 0;
        const int expected = isKick ? kicks[i / 2] : clicks[i / 2];
        SCOPED_TRACE (expected);
        EXPECT_NEAR (e.time, expected / kRate, 0.002);
        EXPECT_TRUE (onRmsGrid (e.time));
        EXPECT_GT (e.strength, 0.0f);
        if (isKick)
        {
            EXPECT_GT (e.bandStrength[0], 0.0f);
            EXPECT_EQ (e.bandStrength[2], 0.0f);   // no high content
        }
        else
        {
            EXPECT_EQ (e.bandStrength[0], 0.0f);
            EXPECT_GT (e.bandStrength[2], 0.0f);
        }
    }
    // A hit at sample 0 is placed at 0, not held back to 12 ms or to its RMS peak.
    EXPECT_LT (r.events.front().time, 0.001);
}

TEST (OnsetDetect, IsolatedClickSetsEveryActiveBand)
{
    std::vector<float> x (44100, 0.0f);
    x[20000] = 1.0f;
    const auto r = detect (x);
    ASSERT_EQ (r.events.size(), 1u);
    const auto& e = r.events[0];
    EXPECT_TRUE (onRmsGrid (e.time));
    // The zero-phase low band spreads a single sample over several milliseconds both ways.
    EXPECT_NEAR (e.time, 20000 / kRate, 0.005);
    float strongest = 0.0f;
    for (int b = 0; b < Onset::kNumBands; ++b)
    {
        EXPECT_GT (e.bandStrength[b], 0.0f) << "band " << b;
        EXPECT_TRUE (onRmsGrid (e.bandTime[b])) << "band " << b;
        EXPECT_NEAR (e.bandTime[b], 20000 / kRate, b == 0 ? 0.005 : 0.0015) << "band " << b;
        strongest = std::max (strongest, e.bandStrength[b]);
    }
    EXPECT_EQ (e.strength, strongest);
}

// A band that never rises above the activity level adds neither envelope nor events.
TEST (OnsetDetect, InactiveBandsStayOut)
{
    std::vector<float> x (2 * 44100, 0.0f);
    for (int s : { 5000, 30000, 55000 })
        addThump (x, s, 0.9f);
    const auto thumpsOnly = detect (x);
    ASSERT_EQ (thumpsOnly.events.size(), 3u);
    for (const auto& e : thumpsOnly.events)
    {
        EXPECT_GT (e.bandStrength[0], 0.0f);
        EXPECT_EQ (e.bandStrength[2], 0.0f);
    }

    // A hiss far below the activity level of its band changes nothing.
    auto withFaintHiss = x;
    Dsp::Rng rng (3);
    for (auto& v : withFaintHiss)
        v += 1e-6f * (rng.uniform() - 0.5f);
    const auto r = detect (withFaintHiss);
    ASSERT_EQ (r.events.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (r.events[i].time, thumpsOnly.events[i].time);
        EXPECT_EQ (r.events[i].bandStrength[2], 0.0f);
    }
}

TEST (OnsetDetect, SensitivityDecidesQuietHits)
{
    struct Case { float sensitivity; float floor; };
    for (const auto& c : { Case { 0.0f, 0.42f }, Case { 1.0f, 0.10f }, Case { 3.0f, 0.10f }, Case { -0.5f, 0.42f },
                           Case { 0.5f, 0.26f } })
        EXPECT_FLOAT_EQ (Onset::detail::thresholdFloor (c.sensitivity), c.floor) << c.sensitivity;

    EXPECT_EQ (Onset::detail::minGapFrames (40.0f), 7);
    EXPECT_EQ (Onset::detail::minGapFrames (0.0f), 2);
    EXPECT_EQ (Onset::detail::minGapFrames (100.0f), 17);

    // Loud clicks with ghost clicks between them: only a high sensitivity finds the ghosts.
    std::vector<float> x (3 * 44100, 0.0f);
    for (int i = 0; i < 12; ++i)
        addClick (x, 2000 + i * 11025, i % 2 == 0 ? 0.8f : 0.05f);
    const auto lax = detect (x, 0.0f);
    const auto keen = detect (x, 1.0f);
    EXPECT_EQ (keen.events.size(), 12u);
    EXPECT_LT (lax.events.size(), keen.events.size());
    EXPECT_GE (lax.events.size(), 6u);
}

TEST (OnsetSteps, MinimumGapAndMasking)
{
    // Two peaks 5 frames apart with a 7-frame gap: the later only if strictly stronger.
    auto twoPeaks = [] (float first, float second)
    {
        std::vector<float> e (100, 0.0f);
        e[40] = first;
        e[45] = second;
        return Onset::detail::pickPeaks (e, 0.1f, 7);
    };
    auto kept = twoPeaks (1.0f, 1.5f);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].frame, 45);
    kept = twoPeaks (1.0f, 1.0f);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].frame, 40);
    kept = twoPeaks (1.0f, 0.5f);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].frame, 40);

    // At the gap or beyond a peak needs half the previous one, decaying with a 60 ms time constant.
    std::vector<float> e (100, 0.0f);
    e[20] = 2.0f;
    e[27] = 0.3f;   // 7 frames: 40.6 ms, masking 2 * 0.5 * exp(-0.677) = 0.51
    e[60] = 0.3f;   // 33 frames after the last accepted one: masking about 0.04
    kept = Onset::detail::pickPeaks (e, 0.1f, 7);
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].frame, 20);
    EXPECT_EQ (kept[1].frame, 60);

    // A plateau gives several peaks; the gap rule keeps the first.
    std::vector<float> plateau (100, 0.0f);
    plateau[50] = plateau[51] = 1.0f;
    kept = Onset::detail::pickPeaks (plateau, 0.1f, 7);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].frame, 50);

    // Below the floor nothing is picked.
    EXPECT_TRUE (Onset::detail::pickPeaks (plateau, 1.01f, 7).empty());
}

TEST (OnsetSteps, GroupingWindow)
{
    using Onset::detail::Raw;
    // Exactly 25 ms after the group's first candidate still joins it; later starts a new group.
    auto events = Onset::detail::groupCandidates ({ { 1.0, 0, 0.5f }, { 1.025, 2, 0.9f }, { 1.0251, 1, 0.4f } });
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].time, 1.025);          // the strongest member gives the time
    EXPECT_EQ (events[0].strength, 0.9f);
    EXPECT_EQ (events[0].bandStrength[0], 0.5f);
    EXPECT_EQ (events[0].bandTime[0], 1.0);
    EXPECT_EQ (events[0].bandStrength[1], 0.0f);
    EXPECT_EQ (events[0].bandTime[1], 0.0);
    EXPECT_EQ (events[0].bandStrength[2], 0.9f);
    EXPECT_EQ (events[1].time, 1.0251);

    // Two candidates of one band: the stronger holds the slot, the earlier when equal; equal
    // strengths across bands leave the first member as the event.
    events = Onset::detail::groupCandidates ({ { 2.0, 1, 0.7f }, { 2.01, 1, 0.7f }, { 2.02, 1, 0.8f } });
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].bandStrength[1], 0.8f);
    EXPECT_EQ (events[0].bandTime[1], 2.02);
    events = Onset::detail::groupCandidates ({ { 3.0, 1, 0.7f }, { 3.01, 1, 0.7f }, { 3.02, 0, 0.7f } });
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].bandTime[1], 3.0);
    EXPECT_EQ (events[0].time, 3.0);
}

TEST (OnsetSteps, FoldingBoundaries)
{
    auto event = [] (double time, float strength, float low, float mid, float high)
    {
        Onset::Event e;
        e.time = time;
        e.strength = strength;
        e.bandStrength[0] = low;
        e.bandStrength[1] = mid;
        e.bandStrength[2] = high;
        for (int b = 0; b < 3; ++b)
            e.bandTime[b] = e.bandStrength[b] > 0.0f ? time : 0.0;
        return e;
    };
    const auto lead = event (1.0, 2.0f, 2.0f, 1.0f, 0.0f);

    // 49 ms after a stronger event with mid content, no low content of its own: folded in.
    auto out = Onset::detail::foldEvents ({ lead, event (1.049, 1.5f, 0.0f, 0.5f, 1.5f) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].time, 1.0);
    EXPECT_EQ (out[0].strength, 2.0f);
    EXPECT_EQ (out[0].bandStrength[1], 1.0f);     // not raised by a weaker value
    EXPECT_EQ (out[0].bandStrength[2], 1.5f);     // raised, with its time
    EXPECT_EQ (out[0].bandTime[2], 1.049);

    struct Case { const char* why; Onset::Event follower; };
    const Case separate[] = {
        { "at 50 ms", event (1.05, 1.5f, 0.0f, 0.5f, 1.5f) },
        { "with low content", event (1.02, 1.5f, 0.3f, 0.5f, 1.5f) },
        { "as strong", event (1.02, 2.0f, 0.0f, 0.5f, 2.0f) },
    };
    for (const auto& c : separate)
        EXPECT_EQ (Onset::detail::foldEvents ({ lead, c.follower }).size(), 2u) << c.why;

    // A leader with low content only does not absorb anything.
    EXPECT_EQ (Onset::detail::foldEvents ({ event (1.0, 2.0f, 2.0f, 0.0f, 0.0f), event (1.02, 1.0f, 0.0f, 0.0f, 1.0f) }).size(), 2u);
}

// The walk back from the RMS peak to the start of the rise stops 12 ms after the band's previous
// onset; before the first onset nothing holds it back.
TEST (OnsetSteps, RefinementWalksBackToTheRise)
{
    // A rise starting at index 20, peaking at index 30.
    std::vector<float> rms (200, 0.0f);
    for (int j = 20; j < 200; ++j)
        rms[(size_t) j] = j <= 30 ? (float) (j - 20) / 10.0f : 1.0f * (float) std::exp (-(j - 30) / 40.0);
    const double peakTime = 30 / Onset::detail::kRmsRate;

    EXPECT_EQ (Onset::detail::refinedTime (rms, peakTime, Onset::detail::kNoEarlierOnset) * Onset::detail::kRmsRate, 21.0);
    // An onset at index 14 - 5 ms puts the stop at index 33, past the peak: the peak it is.
    const double earlier = 14 / Onset::detail::kRmsRate - 0.005;
    EXPECT_NEAR (Onset::detail::refinedTime (rms, peakTime, earlier) * Onset::detail::kRmsRate, 30.0, 1e-9);
    // An onset whose 12 ms stop lies inside the rise holds the walk there.
    const double close = 25 / Onset::detail::kRmsRate - 0.012;
    EXPECT_NEAR (Onset::detail::refinedTime (rms, peakTime, close) * Onset::detail::kRmsRate, 25.0, 1e-9);
    // A silent curve leaves the time unchanged.
    EXPECT_EQ (Onset::detail::refinedTime (std::vector<float> (200, 0.0f), 0.0123, -1.0), 0.0123);
}

// A soft hit under the tail of a louder one never falls to 18 % of its own peak before the
// previous onset's 12 ms limit: its rise starts at the valley between the two, not at the limit
// (where grouping would swallow it into the earlier hit).
TEST (OnsetSteps, RefinementUnderATailStopsAtTheValley)
{
    // A loud hit with its onset at index 0, decaying; a soft hit rising from index 100 to 110.
    std::vector<float> rms (300, 0.0f);
    for (int j = 0; j < 300; ++j)
        rms[(size_t) j] = (float) std::exp (-j / 150.0) + (j > 100 ? 0.4f * (float) std::min (j - 100, 10) / 10.0f : 0.0f);
    const double peakTime = 110 / Onset::detail::kRmsRate;

    EXPECT_NEAR (Onset::detail::refinedTime (rms, peakTime, 0.0) * Onset::detail::kRmsRate, 100.0, 1e-9);
}
