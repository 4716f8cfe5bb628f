/*
 * Tests the synth parameter table kInfo and the patch types built on it. It checks that the rows
 * are consistent and the ids unique, that defaults are right and LivePatch round-trips values, and
 * that paramInfo and groupName clamp their arguments. It also covers how clampPatch clamps, rounds
 * the two integer parameters and repairs NaN and infinity.
 */
#include "sound/SynthPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace Synth;

TEST (SynthPatch, TableIsConsistent)
{
    std::set<std::string> ids;
    int integerRows = 0;
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& row = kInfo[(size_t) i];
        ids.insert (row.id);
        // Every row needs min below max and a default inside that range.
        EXPECT_LT (row.min, row.max) << row.id;
        EXPECT_GE (row.def, row.min) << row.id;
        EXPECT_LE (row.def, row.max) << row.id;
        // A log-scale row needs a positive minimum.
        if (row.logScale)
            EXPECT_GT (row.min, 0.0f) << row.id;
        integerRows += row.integer ? 1 : 0;
    }
    // The set is only as large as kNumParams if no two rows share an id.
    EXPECT_EQ ((int) ids.size(), kNumParams);
    // Exactly two rows are integer: mt.oscs and bs.count.
    EXPECT_EQ (integerRows, 2);
    EXPECT_TRUE (kInfo[Param::mtOscs].integer);
    EXPECT_TRUE (kInfo[Param::bsCount].integer);
    EXPECT_STREQ (kInfo[Param::outVelTimbre].id, "out.velTimbre");
    EXPECT_STREQ (kInfo[Param::rsMix].id, "rs.mix");
    EXPECT_EQ (paramIndex ("nz.colour"), Param::nzColour);
    // paramIndex is case-sensitive and returns -1 for an unknown id.
    EXPECT_EQ (paramIndex ("nz.Colour"), -1);
}

TEST (SynthPatch, DefaultsMatchTableAndLivePatchRoundTrips)
{
    // A default-constructed PatchValues holds each row's def value.
    const PatchValues p;
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ (p[i], kInfo[(size_t) i].def);
    EXPECT_EQ (p[Param::nzQ], 0.8f);

    LivePatch live;
    // A fresh LivePatch starts at the defaults; assign, snapshot, set and get must then round-trip
    // values.
    EXPECT_EQ (live.snapshot(), p);
    PatchValues q;
    for (int i = 0; i < kNumParams; ++i)
        q[i] = (float) i * 0.5f;
    live.assign (q);
    EXPECT_EQ (live.snapshot(), q);
    live.set (Param::tonPitch, 77.0f);
    EXPECT_EQ (live.get (Param::tonPitch), 77.0f);
}

TEST (SynthPatch, ParamInfoAndGroupNameClampTheirArguments)
{
    // Out-of-range indices clamp to the ends: 40 reads the last row and -3 the first. groupName
    // does the same, with 7 giving OUTPUT and -1 giving TONAL.
    EXPECT_STREQ (paramInfo (40).id, "out.velTimbre");
    EXPECT_STREQ (paramInfo (-3).id, "ton.level");
    EXPECT_STREQ (paramInfo (9).id, "nz.colour");
    EXPECT_STREQ (groupName ((Group) 7), "OUTPUT");
    EXPECT_STREQ (groupName ((Group) -1), "TONAL");
    EXPECT_STREQ (groupName (RESONATOR), "RESONATOR");
}

TEST (SynthPatch, ClampPatchLeavesDefaultsAlone)
{
    PatchValues p;
    clampPatch (p);
    EXPECT_EQ (p, PatchValues());
}

TEST (SynthPatch, ClampPatchClampsRoundsAndRepairsNonFinite)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Integer parameters round halves up (3.5 to 4, 12.5 to 13) and then clamp to their ranges,
    // mt.oscs to 2..6 and bs.count to 1..24. out.gain clamps to -24..12, and values already at a
    // bound stay there.
    const struct { int index; float in; float out; } cases[] = {
        { Param::mtOscs, 3.5f, 4.0f }, { Param::mtOscs, 2.49f, 2.0f }, { Param::mtOscs, 7.0f, 6.0f },
        { Param::mtOscs, 1.0f, 2.0f }, { Param::bsCount, 0.0f, 1.0f }, { Param::bsCount, 24.6f, 24.0f },
        { Param::bsCount, 12.5f, 13.0f }, { Param::bsCount, 12.49f, 12.0f },
        { Param::outGain, -30.0f, -24.0f }, { Param::outGain, 13.0f, 12.0f },
        { Param::bsSwell, -1.5f, -1.0f }, { Param::bsSwell, -1.0f, -1.0f }, { Param::tonPitch, 8000.0f, 8000.0f },
        { Param::tonPitch, 20.0f, 20.0f }, { Param::tonPitch, 123.4f, 123.4f }, { Param::nzQ, 0.3f, 0.3f },
        // Non-finite values: NaN falls back to the default, infinities clamp to the range.
        { Param::tonPitch, nan, 100.0f }, { Param::outGain, nan, 0.0f }, { Param::mtOscs, nan, 6.0f },
        { Param::bsCount, -nan, 8.0f }, { Param::nzQ, nan, 0.8f },
        { Param::tonPitch, inf, 8000.0f }, { Param::tonPitch, -inf, 20.0f },
        { Param::bsCount, inf, 24.0f }, { Param::mtOscs, -inf, 2.0f }, { Param::outGain, -inf, -24.0f },
    };
    for (const auto& c : cases)
    {
        PatchValues p;
        p[c.index] = c.in;
        clampPatch (p);
        EXPECT_EQ (p[c.index], c.out) << kInfo[(size_t) c.index].id << " from " << c.in;
        PatchValues expected;
        expected[c.index] = c.out;
        // Apart from the one parameter set, every value must still equal its default.
        EXPECT_EQ (p, expected) << "other values changed";
    }

    PatchValues allNan;
    for (int i = 0; i < kNumParams; ++i)
        allNan[i] = nan;
    clampPatch (allNan);
    // A patch made entirely of NaN comes back as the default patch.
    EXPECT_EQ (allNan, PatchValues());
}
