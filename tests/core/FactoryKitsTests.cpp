/*
 * Checks the factory drum kits from getFactoryKits against a table of kit names, categories and
 * per-lane slots, where each slot gives a pitch shift in semitones, a decay scale and a noise
 * amount. expectedValue recomputes in double what each patch parameter should be, starting from
 * the lane's class default and that slot. The tests compare every kit patch with it, check that
 * lanes without a slot stay unused with empty patches, that repeated calls match, and that each
 * used patch already lies within clampPatch's ranges and renders a finite, audible hit.
 */
#include "content/Presets.h"
#include "sound/ClassPatches.h"
#include "sound/DrumVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
const std::vector<FactoryKit>& factoryKits()
{
    // Built once and shared by all tests. TwoCallsGiveEqualLists compares this cached copy with a
    // fresh one.
    static const auto kits = getFactoryKits();
    return kits;
}

// One lane that a kit defines. semitones, decayScale and noise are the only inputs expectedValue
// applies to the lane default.
struct Slot
{
    Inst lane;
    double semitones;
    double decayScale;
    double noise;
};

struct KitRow
{
    const char* name;
    const char* category;
    std::vector<Slot> slots;
};

// Rows must follow getFactoryKits order, since kits are matched by index. The slot counts add up
// to the 44 checked below, and every lane without a slot must come out unused.
const std::vector<KitRow> kKitTable {
    { "808 Sub Trap", "Trap / Hip-Hop",
      { { kick, -5, 2.4, -0.4 }, { snare, 2, 0.7, 0.3 }, { hatC, 3, 0.5, 0.1 }, { hatO, 3, 0.7, 0.1 }, { clap, 0, 1.3, 0.1 } } },
    { "Boom Bap Dusty", "Trap / Hip-Hop",
      { { kick, -1, 0.9, 0.15 }, { snare, -2, 1.1, 0.35 }, { hatC, -4, 1.4, 0.25 }, { rim, -3, 1.2, 0.2 } } },
    { "Warehouse Techno", "Techno / House",
      { { kick, -2, 1.4, -0.2 }, { hatC, 6, 0.6, 0.2 }, { ride, 2, 1.6, 0 }, { clap, 4, 0.8, -0.1 } } },
    { "Deep House Snap", "Techno / House",
      { { kick, 1, 1.1, 0 }, { clap, -2, 1.4, 0.2 }, { shaker, 2, 0.9, 0 }, { hatO, 0, 1.6, 0 } } },
    { "Amen Chop", "Breaks / Jungle",
      { { kick, 2, 0.55, 0.2 }, { snare, -1, 0.8, 0.4 }, { ride, -2, 0.7, 0.3 }, { crash, -2, 0.8, 0.2 },
        { tomL, -1, 0.8, 0 }, { tomM, -1, 0.8, 0 }, { tomH, -1, 0.8, 0 } } },
    { "Jungle Sub Pressure", "Breaks / Jungle", { { kick, -6, 2.8, -0.5 }, { snare, 3, 0.6, 0.35 }, { hatC, 5, 0.4, 0.15 } } },
    { "Maqsum Darbuka", "Arabic", { { doum, 0, 1, 0 }, { tek, 1, 0.9, 0.1 }, { tamb, 0, 1, 0 }, { shaker, -1, 1.2, 0 } } },
    { "Deep Doum Ceremony", "Arabic", { { doum, -4, 1.8, -0.2 }, { tek, -2, 1.3, 0 } } },
    { "Son Clave Combo", "Latin",
      { { clave, 0, 1, 0 }, { cowbell, 2, 0.9, 0 }, { conga, 0, 1.1, -0.1 }, { bongo, 1, 0.9, 0 }, { tamb, 2, 0.8, 0 } } },
    { "Detuned Metal Chaos", "Experimental", { { hatC, -8, 3, 0.3 }, { ride, -6, 4, 0.3 }, { cowbell, -5, 3.5, 0.2 } } },
    { "Sub Bass Kit", "Experimental", { { kick, -12, 3.5, -0.6 }, { tomL, -8, 2.5, -0.4 }, { doum, -8, 2.5, -0.4 } } },
};

const FactoryKit& kitNamed (const char* name)
{
    for (const auto& k : factoryKits())
        if (k.name == name)
            return k;
    // An unknown name records a failure and falls back to the first kit, so that lookup's checks
    // fail instead of crashing.
    ADD_FAILURE() << "no kit " << name;
    return factoryKits().front();
}

// What one parameter of a slot's patch should be, worked out in double from the lane default.
double expectedValue (int index, const Slot& s)
{
    using namespace Synth::Param;
    // The default is read once, then shifted in double so the comparison measures how far the
    // kit's own arithmetic is off.
    const double def = Synth::classDefault (s.lane)[index];
    double v = def;
    switch (index)
    {
        case tonPitch: case mtFreq: case rsF1: case rsF2:
            // Pitch-like parameters scale by 2^(semitones/12). At -12 that is exactly 0.5, and at
            // -5 about 0.749.
            v = def * std::pow (2.0, s.semitones / 12.0);
            break;
        case tonEnvTime: case tonDecay: case nzDecay: case mtDecay: case bsBurstDecay:
            v = def * s.decayScale;
            break;
        case bsTail:
            // A zero or negative default is left alone, so sections that are off in the default
            // stay off whatever the decay scale.
            v = def > 0 ? def * s.decayScale : def;
            break;
        case nzLevel:
            // Noise raises the noise level and lowers the tone level. Sub Bass Kit's kick, with
            // noise -0.6, gives noise factor 1 + 0.8 * -0.6 = 0.52 and tone factor 1 + 0.3 = 1.3.
            v = def > 0 ? def * (1.0 + 0.8 * s.noise) : def;
            break;
        case tonLevel: case mtLevel:
            v = def > 0 ? def * (1.0 - 0.5 * s.noise) : def;
            break;
        default:
            break;
    }
    const auto& info = Synth::kInfo[(size_t) index];
    // Clamping to the parameter's kInfo range comes last, so a scaled value such as a 1.3 times
    // tone level can be cut back to the maximum.
    return std::clamp (v, (double) info.min, (double) info.max);
}
} // namespace

TEST (FactoryKits, CategoriesComeInOrderWithoutAUserEntry)
{
    const std::vector<juce::String> expected { "Trap / Hip-Hop", "Techno / House", "Breaks / Jungle",
                                               "Arabic",         "Latin",          "Experimental" };
    EXPECT_EQ (getFactoryKitCategories(), expected);
}

TEST (FactoryKits, ListMatchesTheKitTable)
{
    const auto& kits = factoryKits();
    ASSERT_EQ (kits.size(), kKitTable.size());
    const auto categories = getFactoryKitCategories();

    size_t slots = 0;
    std::set<juce::String> names;
    for (size_t i = 0; i < kits.size(); ++i)
    {
        const auto& k = kits[i];
        const auto& row = kKitTable[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (k.name, row.name);
        EXPECT_EQ (k.category, row.category);
        EXPECT_NE (std::find (categories.begin(), categories.end(), k.category), categories.end());
        names.insert (k.name);

        // Value-initialised to all false, then marked for each lane the row defines.
        std::array<bool, kNumInst> defined {};
        for (const auto& s : row.slots)
            defined[(size_t) s.lane] = true;
        for (int lane = 0; lane < kNumInst; ++lane)
        {
            EXPECT_EQ (k.used[(size_t) lane], defined[(size_t) lane]) << kTable[(size_t) lane].key;
            // sourceMode must be 1 on defined lanes and 0 elsewhere.
            EXPECT_EQ (k.sourceMode[(size_t) lane], defined[(size_t) lane] ? 1 : 0) << kTable[(size_t) lane].key;
            if (! defined[(size_t) lane])
            {
                // Undefined lanes must hold a default-constructed PatchValues, not the lane's
                // class default.
                EXPECT_EQ (k.patches[(size_t) lane], Synth::PatchValues()) << kTable[(size_t) lane].key;
            }
        }
        EXPECT_FALSE (k.used[(size_t) Inst::other]);
        slots += row.slots.size();
    }
    EXPECT_EQ (slots, 44u);
    // The set drops duplicates, so matching the kit count proves every kit name is distinct.
    EXPECT_EQ (names.size(), kits.size());
}

TEST (FactoryKits, PatchesAreTheLaneDefaultsScaled)
{
    for (size_t i = 0; i < kKitTable.size(); ++i)
        for (const auto& s : kKitTable[i].slots)
        {
            const auto& patch = factoryKits()[i].patches[(size_t) s.lane];
            const auto& def = Synth::classDefault (s.lane);
            for (int index = 0; index < Synth::kNumParams; ++index)
            {
                const double expected = expectedValue (index, s);
                SCOPED_TRACE (juce::String (kKitTable[i].name) + " " + kTable[(size_t) s.lane].key + " "
                              + Synth::kInfo[(size_t) index].id);
                // When the recomputed value equals the default, the patch must match it exactly.
                // Otherwise a relative tolerance of 2e-6 absorbs the float rounding in pow and the
                // scaling.
                if (expected == (double) def[index])
                    EXPECT_EQ (patch[index], def[index]); // untouched parameters keep their exact value
                else
                    EXPECT_NEAR (patch[index], expected, std::abs (expected) * 2e-6);
            }
        }
}

TEST (FactoryKits, NeutralSlotsAndExactFactors)
{
    // These slots are 0 semitones, decay 1 and noise 0, so the whole patch must equal the class
    // default.
    EXPECT_EQ (kitNamed ("Maqsum Darbuka").patches[doum], Synth::classDefault (doum));
    EXPECT_EQ (kitNamed ("Maqsum Darbuka").patches[tamb], Synth::classDefault (tamb));
    EXPECT_EQ (kitNamed ("Son Clave Combo").patches[clave], Synth::classDefault (clave));

    using namespace Synth::Param;
    // Twelve semitones down is exactly half the pitch.
    const auto& subKick = kitNamed ("Sub Bass Kit").patches[kick];
    const auto& kickDefault = Synth::classDefault (kick);
    // 2^(-12/12) is exactly 0.5 in float, so the halved pitch can be compared exactly.
    EXPECT_EQ (subKick[tonPitch], kickDefault[tonPitch] * 0.5f);
    EXPECT_EQ (subKick[rsF1], kickDefault[rsF1] * 0.5f);
    EXPECT_FLOAT_EQ (subKick[tonLevel], std::min (1.0f, kickDefault[tonLevel] * 1.3f));
    EXPECT_FLOAT_EQ (subKick[nzLevel], kickDefault[nzLevel] * 0.52f);
    EXPECT_EQ (subKick[mtLevel], 0.0f); // silent sections stay silent
    EXPECT_EQ (subKick[bsTail], 0.0f);

    const auto& conga = kitNamed ("Son Clave Combo").patches[Inst::conga];
    const auto& congaDefault = Synth::classDefault (Inst::conga);
    // Noise -0.1 gives 1 + 0.8 * -0.1 = 0.92 for noise and 1.05 for tone. Zero semitones leaves
    // the pitch parameters untouched.
    EXPECT_FLOAT_EQ (conga[nzLevel], congaDefault[nzLevel] * 0.92f);
    EXPECT_FLOAT_EQ (conga[tonLevel], std::min (1.0f, congaDefault[tonLevel] * 1.05f));
    EXPECT_EQ (conga[tonPitch], congaDefault[tonPitch]);
    EXPECT_EQ (conga[rsF1], congaDefault[rsF1]);
}

TEST (FactoryKits, TwoCallsGiveEqualLists)
{
    const auto again = getFactoryKits();
    ASSERT_EQ (again.size(), factoryKits().size());
    for (size_t i = 0; i < again.size(); ++i)
    {
        EXPECT_EQ (again[i].name, factoryKits()[i].name);
        EXPECT_EQ (again[i].used, factoryKits()[i].used);
        EXPECT_EQ (again[i].patches, factoryKits()[i].patches);
        EXPECT_EQ (again[i].sourceMode, factoryKits()[i].sourceMode);
    }
}

// Every kit patch is already inside the parameter ranges and plays as a finite, audible hit.
TEST (FactoryKits, EveryKitPatchIsClampedAndRendersFinite)
{
    for (const auto& k : factoryKits())
        for (int lane = 0; lane < kNumInst; ++lane)
        {
            if (! k.used[(size_t) lane])
                continue;
            SCOPED_TRACE (k.name + " " + kTable[(size_t) lane].key);
            const auto& patch = k.patches[(size_t) lane];
            auto clamped = patch;
            Synth::clampPatch (clamped);
            // If clampPatch changes nothing, every parameter was already within its range.
            EXPECT_EQ (clamped, patch);

            const auto out = Synth::render (patch, 44100.0, 44100, 1.0f, 0.0f, 1);
            float peak = 0.0f;
            bool finite = true;
            for (float x : out)
            {
                finite = finite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
            EXPECT_TRUE (finite);
            // A peak above 0.01 counts as audible. A patch that renders silence fails here even if
            // every sample is finite.
            EXPECT_GT (peak, 0.01f);
        }
}
