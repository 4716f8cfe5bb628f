/*
 * Checks the factory groove presets from getGroovePresets against a fixed table of names,
 * categories, tempos, loop lengths and hit counts, and against rules on hit order, timing and
 * velocity. The helpers keep one cached copy of the list, find a preset by name, filter its hits
 * by lane, and turn a hit's time in seconds into beats or into ticks at 240 per beat. Several
 * tests pin single hits to exact tick positions and velocity formulas, so any change to how preset
 * times or velocities are computed makes them fail.
 */
#include "content/Grooves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const std::vector<GroovePreset>& factoryGrooves()
{
    // The static local means getGroovePresets runs once and every test shares that list.
    // TwoCallsGiveEqualLists calls the function directly to compare fresh copies.
    static const auto presets = getGroovePresets();
    return presets;
}

const GroovePreset& groove (const char* name)
{
    for (const auto& p : factoryGrooves())
        if (p.name == name)
            return p;
    // An unknown name records a non-fatal failure and returns the first preset, so the test keeps
    // running and its later checks fail against the wrong preset. This needs a non-empty list,
    // because front() on an empty vector is undefined.
    ADD_FAILURE() << "no groove " << name;
    return factoryGrooves().front();
}

std::vector<GrooveHit> hitsOn (const GroovePreset& p, Inst lane)
{
    std::vector<GrooveHit> out;
    // Hits stay in the preset's order, which is sorted by time, so index k is the k-th hit on that
    // lane.
    for (const auto& h : p.hits)
        if (h.inst == lane)
            out.push_back (h);
    return out;
}

// 240 ticks per beat.
double ticks (const GroovePreset& p, const GrooveHit& h) { return h.time * p.bpm / 60.0 * 240.0; }
// Seconds times bpm/60 gives beats, and ticks multiplies that by 240. For example, 0.38 s at 90
// bpm is 0.57 beats, or 136.8 ticks.
double beats (const GroovePreset& p, const GrooveHit& h) { return h.time * p.bpm / 60.0; }

// One expected preset, in list order. beats is checked against loopBeats and hits against the
// number of hits.
struct PresetRow
{
    const char* name;
    const char* category;
    double bpm;
    double beats;
    size_t hits;
};

// Rows must follow the preset list exactly, because the test compares by index. Each category has
// three consecutive rows, which the category test relies on, and the hit counts must add up to the
// 1537 checked below.
const PresetRow kPresetTable[] = {
    { "Trap Basic", "Trap", 140, 16, 82 },
    { "Trap Variation", "Trap", 140, 16, 86 },
    { "Trap Fill", "Trap", 140, 4, 23 },
    { "Boom Bap Basic", "Boom Bap", 90, 16, 52 },
    { "Boom Bap Variation", "Boom Bap", 90, 16, 56 },
    { "Boom Bap Fill", "Boom Bap", 90, 4, 13 },
    { "House Basic", "House", 124, 16, 72 },
    { "House Variation", "House", 124, 16, 76 },
    { "House Fill", "House", 124, 4, 18 },
    { "Techno Basic", "Techno", 128, 16, 68 },
    { "Techno Variation", "Techno", 128, 16, 62 },
    { "Techno Fill", "Techno", 128, 4, 19 },
    { "Breaks Basic", "Breaks / Jungle", 95, 8, 28 },
    { "Breaks Variation", "Breaks / Jungle", 95, 8, 32 },
    { "Breaks Fill", "Breaks / Jungle", 95, 4, 14 },
    { "Dubstep Basic", "Dubstep", 140, 16, 12 },
    { "Dubstep Variation", "Dubstep", 140, 16, 16 },
    { "Dubstep Fill", "Dubstep", 140, 4, 19 },
    { "UK Garage Basic", "UK Garage", 130, 16, 60 },
    { "UK Garage Variation", "UK Garage", 130, 16, 60 },
    { "UK Garage Fill", "UK Garage", 130, 4, 15 },
    { "Maqsum Basic", "Arabic", 100, 16, 52 },
    { "Saidi Variation", "Arabic", 100, 16, 32 },
    { "Darbuka Fill", "Arabic", 100, 4, 14 },
    { "Son Clave Basic", "Latin", 108, 16, 68 },
    { "Rumba Variation", "Latin", 108, 16, 92 },
    { "Timbale Fill", "Latin", 108, 4, 14 },
    { "Dembow Basic", "Reggaeton", 95, 16, 60 },
    { "Dembow Variation", "Reggaeton", 95, 16, 64 },
    { "Reggaeton Fill", "Reggaeton", 95, 4, 10 },
    { "Afrobeat Basic", "Afrobeat", 112, 16, 124 },
    { "Afrobeat Variation", "Afrobeat", 112, 16, 64 },
    { "Afrobeat Fill", "Afrobeat", 112, 4, 21 },
    { "Odd Meter Basic", "Experimental", 100, 14, 17 },
    { "Glitch Variation", "Experimental", 100, 14, 9 },
    { "Chaos Fill", "Experimental", 100, 4, 13 },
};
} // namespace

TEST (FactoryGrooves, ListMatchesThePresetTable)
{
    const auto& presets = factoryGrooves();
    // ASSERT stops the test on a size mismatch, so indexing kPresetTable below stays in range.
    ASSERT_EQ (presets.size(), std::size (kPresetTable));

    size_t total = 0;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& row = kPresetTable[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (presets[i].name, row.name);
        EXPECT_EQ (presets[i].category, row.category);
        EXPECT_EQ (presets[i].bpm, row.bpm);
        EXPECT_EQ (presets[i].loopBeats, row.beats);
        EXPECT_EQ (presets[i].hits.size(), row.hits);
        total += presets[i].hits.size();
    }
    EXPECT_EQ (total, 1537u);
}

TEST (FactoryGrooves, CategoriesComeInOrderWithThreePresetsEach)
{
    const std::vector<juce::String> expected { "Trap", "Boom Bap", "House", "Techno", "Breaks / Jungle", "Dubstep",
                                               "UK Garage", "Arabic", "Latin", "Reggaeton", "Afrobeat", "Experimental" };
    EXPECT_EQ (getGroovePresetCategories(), expected);

    const auto& presets = factoryGrooves();
    // i / 3 maps presets 0 to 2 onto category 0, 3 to 5 onto category 1, and so on. This holds
    // only with exactly three presets per category, in category order.
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ (presets[i].category, expected[i / 3]) << presets[i].name;
}

TEST (FactoryGrooves, EveryHitIsSortedInsideItsLoopOnARealLane)
{
    for (const auto& p : factoryGrooves())
    {
        SCOPED_TRACE (p.name);
        // Loop length in seconds. Trap at 140 bpm over 16 beats gives 16 * 60 / 140, about 6.857
        // s. Every hit must lie in [0, that), so a hit exactly at the loop end fails.
        const double loopSeconds = p.loopBeats * 60.0 / p.bpm;
        for (size_t i = 0; i < p.hits.size(); ++i)
        {
            const auto& h = p.hits[i];
            EXPECT_GE (h.time, 0.0);
            EXPECT_LT (h.time, loopSeconds);
            if (i > 0)
            {
                // This is non-decreasing, not strictly increasing, so hits at equal times are
                // allowed. The stacking test depends on that.
                EXPECT_LE (p.hits[i - 1].time, h.time);
            }
            EXPECT_GT (h.velocity, 0.0f);
            EXPECT_LE (h.velocity, 1.0f);
            EXPECT_GE ((int) h.inst, 0);
            // The int casts compare enum positions, so no factory hit may use Inst::other or any
            // lane after it.
            EXPECT_LT ((int) h.inst, (int) Inst::other);
        }
    }
}

TEST (FactoryGrooves, TwoCallsGiveEqualLists)
{
    // These are fresh calls, not the cached list, and the exact comparisons require generation to
    // be deterministic down to the last bit.
    const auto a = getGroovePresets();
    const auto b = getGroovePresets();
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a[i].hits.size(), b[i].hits.size());
        for (size_t k = 0; k < a[i].hits.size(); ++k)
        {
            EXPECT_EQ (a[i].hits[k].time, b[i].hits[k].time);
            EXPECT_EQ (a[i].hits[k].inst, b[i].hits[k].inst);
            EXPECT_EQ (a[i].hits[k].velocity, b[i].hits[k].velocity);
        }
    }
}

// Only Trap Variation stacks two hits of one lane at one time: its closed hats on steps 6 and 14.
// Equal times keep the order of the pattern, so the 0.65 hat stays ahead of the 0.5 one.
TEST (FactoryGrooves, OnlyTrapVariationStacksTwoHitsOfOneLane)
{
    for (const auto& p : factoryGrooves())
    {
        // Because hits are sorted, the inner loop only scans forward while times stay equal. That
        // finds every same-time pair in one pass.
        std::vector<double> stackedSteps;
        for (size_t i = 0; i < p.hits.size(); ++i)
            for (size_t j = i + 1; j < p.hits.size() && p.hits[j].time == p.hits[i].time; ++j)
                if (p.hits[j].inst == p.hits[i].inst)
                {
                    EXPECT_EQ (p.hits[i].inst, Inst::hatC);
                    EXPECT_EQ (p.hits[i].velocity, 0.65f);
                    EXPECT_EQ (p.hits[j].velocity, 0.5f);
                    // At 240 ticks per beat a step is 60 ticks, so ticks / 60 is the
                    // sixteenth-note step. Steps 6, 14, ... 62 cover all 64 steps of the 16-beat
                    // loop.
                    stackedSteps.push_back (std::round (ticks (p, p.hits[i]) / 60.0));
                }

        const auto expected = p.name == "Trap Variation" ? std::vector<double> { 6, 14, 22, 30, 38, 46, 54, 62 }
                                                         : std::vector<double> {};
        EXPECT_EQ (stackedSteps, expected) << p.name;
    }
}

TEST (FactoryGrooves, OffGridPositionsLandOnTheirTicks)
{
    const auto& boomBap = groove ("Boom Bap Basic");
    const auto hats = hitsOn (boomBap, Inst::hatC);
    // At 90 bpm one 60-tick step lasts 1/6 s. So hats[1] at 136.8 ticks is step 2.28, or 0.38 s.
    EXPECT_NEAR (ticks (boomBap, hats[1]), 136.8, 1e-9);
    // The exact check that follows compares bits. It passes only if the generator does the
    // arithmetic in that same order.
    EXPECT_NEAR (hats[1].time, 0.38, 1e-12);
    // Whole step first, then the written fraction.
    EXPECT_EQ (hats[1].time, ((60.0 * (2.0 + 0.28)) / 90.0) * 0.25);
    // The third snare, at 876 ticks, sits 0.6 of a step past step 14.
    EXPECT_NEAR (ticks (boomBap, hitsOn (boomBap, Inst::snare)[2]), 876.0, 1e-9);

    const auto& dubstep = groove ("Dubstep Basic");
    // The last Dubstep Basic hit lands at beat 7.5 of its 16-beat loop.
    EXPECT_DOUBLE_EQ (beats (dubstep, dubstep.hits.back()), 7.5);
    for (const char* name : { "Odd Meter Basic", "Glitch Variation" })
    {
        const auto& p = groove (name);
        EXPECT_DOUBLE_EQ (beats (p, p.hits.back()), 6.25) << name;
    }
}

TEST (FactoryGrooves, RollsStepEvenlyWithRisingVelocities)
{
    const auto& trapFill = groove ("Trap Fill");
    std::vector<GrooveHit> roll;
    for (const auto& h : hitsOn (trapFill, Inst::hatC))
        if (ticks (trapFill, h) >= 480.0 - 1e-9)
            roll.push_back (h);
    ASSERT_EQ (roll.size(), 9u);
    for (size_t k = 0; k < roll.size(); ++k)
    {
        // Nine hits 19.8 ticks apart run from 480 to 480 + 8 * 19.8 = 638.4. Velocity rises from
        // 0.55 by 0.05625 to exactly 1.0, which is checked bit for bit after the loop.
        EXPECT_NEAR (ticks (trapFill, roll[k]), 480.0 + 19.8 * (double) k, 1e-9);
        EXPECT_FLOAT_EQ (roll[k].velocity, 0.55f + 0.05625f * (float) k);
    }
    EXPECT_NEAR (ticks (trapFill, roll.back()), 638.4, 1e-9);
    EXPECT_EQ (roll.back().velocity, 1.0f);

    // Alternating rolls start on the first lane and rise by a fixed step.
    const auto& dubstepFill = groove ("Dubstep Fill");
    std::vector<GrooveHit> alternating;
    for (const auto& h : dubstepFill.hits)
        if (h.inst == Inst::rim || h.inst == Inst::hatC)
            alternating.push_back (h);
    // Eight hits spaced 30 ticks apart from tick 240 alternate rim, hat, rim and so on. Velocities
    // climb 0.5, 0.55, ... up to 0.85.
    ASSERT_EQ (alternating.size(), 8u);
    for (size_t k = 0; k < alternating.size(); ++k)
    {
        EXPECT_EQ (alternating[k].inst, k % 2 == 0 ? Inst::rim : Inst::hatC);
        EXPECT_NEAR (ticks (dubstepFill, alternating[k]), 240.0 + 30.0 * (double) k, 1e-9);
        EXPECT_FLOAT_EQ (alternating[k].velocity, 0.5f + 0.05f * (float) k);
    }
}

TEST (FactoryGrooves, FormulaVelocitiesAndFreeTimes)
{
    const auto& trapBasic = groove ("Trap Basic");
    // One 16-step velocity pattern, repeated over the 64 hats of the 16-beat loop through i % 16.
    const float expectedHats[] = { 0.85f, 0.75f, 0.95f, 0.65f, 0.85f, 0.55f, 0.75f, 0.95f,
                                   0.85f, 0.85f, 0.55f, 0.75f, 0.85f, 0.65f, 0.85f, 0.55f };
    const auto hats = hitsOn (trapBasic, Inst::hatC);
    ASSERT_EQ (hats.size(), 64u);
    for (size_t i = 0; i < hats.size(); ++i)
        EXPECT_FLOAT_EQ (hats[i].velocity, expectedHats[i % 16]) << "step " << i;

    const auto& oddMeter = groove ("Odd Meter Basic");
    const auto oddKicks = hitsOn (oddMeter, Inst::kick); // sequence hits 0, 3 and 7
    ASSERT_EQ (oddKicks.size(), 3u);
    EXPECT_FLOAT_EQ (oddKicks[0].velocity, 0.75f);
    EXPECT_FLOAT_EQ (oddKicks[1].velocity, 0.75f);
    EXPECT_FLOAT_EQ (oddKicks[2].velocity, 0.8f);

    const auto& chaos = groove ("Chaos Fill");
    ASSERT_EQ (chaos.hits.size(), 13u);
    // Only the first six of the twelve evenly spaced hits have their velocities pinned.
    const float expectedChaos[] = { 0.5f, 0.725f, 0.95f, 0.6125f, 0.8375f, 0.5f };
    for (size_t i = 0; i < 12; ++i)
    {
        // The first twelve hits are 34 ticks apart, from 0 to 374. The thirteenth, a full-velocity
        // crash, stands alone at 900.
        EXPECT_NEAR (ticks (chaos, chaos.hits[i]), 34.0 * (double) i, 1e-9);
        if (i < std::size (expectedChaos))
        {
            EXPECT_FLOAT_EQ (chaos.hits[i].velocity, expectedChaos[i]);
        }
    }
    EXPECT_EQ (chaos.hits[0].inst, Inst::rim);
    EXPECT_EQ (chaos.hits[11].inst, Inst::tek);
    EXPECT_EQ (chaos.hits[12].inst, Inst::crash);
    EXPECT_NEAR (ticks (chaos, chaos.hits[12]), 900.0, 1e-9);
    EXPECT_EQ (chaos.hits[12].velocity, 1.0f);
}
