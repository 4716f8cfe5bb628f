/*
 * Defines the 38-row parameter table that every drum patch is laid out by, the lookups into it,
 * and the helpers that copy, clamp and randomise patches. `PatchValues` is a plain array in table
 * order, with defaults taken from the `def` column. `LivePatch` keeps the same values as relaxed
 * atomics and copies whole patches one parameter at a time. `clampPatch` is the last step of
 * `randomVariant`. It pulls every jittered value back into its row's range and rounds the integer
 * rows.
 */
#include "SynthPatch.h"

#include "ClassPatches.h"
#include "analysis/Dsp.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace Synth
{
// Row order is the index order that the `Param` enum, `PatchValues` and `LivePatch` all rely on.
// Moving or inserting a row shifts every later index. The columns are id, label, min, max,
// default, log scale, unit, group and integer.
const std::array<ParamInfo, kNumParams> kInfo { {
    { "ton.level",     "LEVEL",    0.0f,    1.0f,     0.0f,     false, "",    TONAL,     false },
    { "ton.wave",      "WAVE",     0.0f,    1.0f,     0.0f,     false, "",    TONAL,     false },
    { "ton.pitch",     "PITCH",    20.0f,   8000.0f,  100.0f,   true,  "Hz",  TONAL,     false },
    { "ton.envAmt",    "P.ENV",    0.0f,    5.0f,     0.0f,     false, "oct", TONAL,     false },
    { "ton.envTime",   "P.TIME",   1.0f,    500.0f,   30.0f,    true,  "ms",  TONAL,     false },
    { "ton.decay",     "DECAY",    5.0f,    3000.0f,  200.0f,   true,  "ms",  TONAL,     false },
    { "nz.level",      "LEVEL",    0.0f,    1.0f,     0.0f,     false, "",    NOISE,     false },
    { "nz.attack",     "ATTACK",   0.0f,    40.0f,    0.0f,     false, "ms",  NOISE,     false },
    { "nz.decay",      "DECAY",    2.0f,    3000.0f,  80.0f,    true,  "ms",  NOISE,     false },
    { "nz.colour",     "COLOUR",   100.0f,  16000.0f, 3000.0f,  true,  "Hz",  NOISE,     false },
    { "nz.q",          "RES",      0.3f,    12.0f,    0.8f,     true,  "",    NOISE,     false },
    { "nz.mode",       "LP-BP-HP", 0.0f,    1.0f,     0.5f,     false, "",    NOISE,     false },
    { "mt.level",      "LEVEL",    0.0f,    1.0f,     0.0f,     false, "",    METAL,     false },
    { "mt.freq",       "FREQ",     60.0f,   1500.0f,  205.0f,   true,  "Hz",  METAL,     false },
    { "mt.spread",     "INHARM",   0.0f,    1.0f,     1.0f,     false, "",    METAL,     false },
    { "mt.oscs",       "OSCS",     2.0f,    6.0f,     6.0f,     false, "",    METAL,     true  },
    { "mt.decay",      "DECAY",    5.0f,    4000.0f,  40.0f,    true,  "ms",  METAL,     false },
    { "mt.hp",         "HIGHPASS", 200.0f,  14000.0f, 6000.0f,  true,  "Hz",  METAL,     false },
    { "mt.lp",         "LOWPASS",  2000.0f, 20000.0f, 20000.0f, true,  "Hz",  METAL,     false },
    { "mt.detune",     "DETUNE",   0.0f,    100.0f,   0.0f,     false, "ct",  METAL,     false },
    { "bs.level",      "LEVEL",    0.0f,    1.0f,     0.0f,     false, "",    BURST,     false },
    { "bs.count",      "COUNT",    1.0f,    24.0f,    8.0f,     false, "",    BURST,     true  },
    { "bs.spacing",    "SPACING",  1.0f,    40.0f,    8.0f,     true,  "ms",  BURST,     false },
    { "bs.jitter",     "JITTER",   0.0f,    1.0f,     0.3f,     false, "",    BURST,     false },
    { "bs.burstDecay", "BURST",    1.0f,    60.0f,    8.0f,     true,  "ms",  BURST,     false },
    { "bs.tail",       "TAIL",     0.0f,    1000.0f,  0.0f,     false, "ms",  BURST,     false },
    { "bs.swell",      "SWELL",    -1.0f,   1.0f,     0.0f,     false, "",    BURST,     false },
    { "bs.colour",     "COLOUR",   500.0f,  14000.0f, 6000.0f,  true,  "Hz",  BURST,     false },
    { "rs.mix",        "MIX",      0.0f,    1.0f,     0.0f,     false, "",    RESONATOR, false },
    { "rs.f1",         "FREQ 1",   40.0f,   8000.0f,  300.0f,   true,  "Hz",  RESONATOR, false },
    { "rs.q1",         "RES 1",    2.0f,    80.0f,    12.0f,    true,  "",    RESONATOR, false },
    { "rs.g1",         "GAIN 1",   0.0f,    1.0f,     1.0f,     false, "",    RESONATOR, false },
    { "rs.f2",         "FREQ 2",   40.0f,   8000.0f,  600.0f,   true,  "Hz",  RESONATOR, false },
    { "rs.q2",         "RES 2",    2.0f,    80.0f,    12.0f,    true,  "",    RESONATOR, false },
    { "rs.g2",         "GAIN 2",   0.0f,    1.0f,     0.5f,     false, "",    RESONATOR, false },
    { "out.drive",     "DRIVE",    0.0f,    1.0f,     0.0f,     false, "",    OUTPUT,    false },
    { "out.gain",      "GAIN",     -24.0f,  12.0f,    0.0f,     false, "dB",  OUTPUT,    false },
    { "out.velTimbre", "VEL>TONE", 0.0f,    1.0f,     0.5f,     false, "",    OUTPUT,    false },
} };

const ParamInfo& paramInfo (int index)
{
    // Out-of-range indices are pinned to the nearest row rather than rejected: -3 reads row 0, and
    // 40 reads row 37.
    index = index < 0 ? 0 : (index >= kNumParams ? kNumParams - 1 : index);
    return kInfo[(size_t) index];
}

const char* groupName (Group g)
{
    static const char* const names[] = { "TONAL", "NOISE", "METAL", "BURST", "RESONATOR", "OUTPUT" };
    // Same pinning as `paramInfo`: a value of 9 gives "OUTPUT" and -1 gives "TONAL".
    const int i = (int) g < 0 ? 0 : ((int) g > 5 ? 5 : (int) g);
    return names[i];
}

int paramIndex (const char* id)
{
    if (id == nullptr)
        return -1;
    // Linear scan with `strcmp` over all 38 ids; if two rows shared an id, the first would win.
    for (int i = 0; i < kNumParams; ++i)
        if (std::strcmp (kInfo[(size_t) i].id, id) == 0)
            return i;
    return -1;
}

PatchValues::PatchValues()
{
    for (int i = 0; i < kNumParams; ++i)
        values[(size_t) i] = kInfo[(size_t) i].def;
}

LivePatch::LivePatch()
{
    // Relaxed stores are enough here because the object is still being constructed and no other
    // thread can see it yet.
    for (int i = 0; i < kNumParams; ++i)
        values[(size_t) i].store (kInfo[(size_t) i].def, std::memory_order_relaxed);
}

PatchValues LivePatch::snapshot() const
{
    PatchValues p;
    for (int i = 0; i < kNumParams; ++i)
        p[i] = get (i);
    return p;
}

void LivePatch::assign (const PatchValues& p)
{
    for (int i = 0; i < kNumParams; ++i)
        set (i, p[i]);
}

void clampPatch (PatchValues& p)
{
    for (int i = 0; i < kNumParams; ++i)
    {
        const auto& row = kInfo[(size_t) i];
        float v = p[i];
        // Comparisons with NaN are all false, so it would slip through the range
        // check and reach the audio output.
        if (std::isnan (v))
            v = row.def;
        else if (v < row.min)
            v = row.min;
        else if (v > row.max)
            v = row.max;
        // Rounding comes after clamping. The integer rows have whole-number limits, so the result
        // stays in range: mt.oscs 7.2 clamps to 6.0, and 4.5 rounds to 5.
        if (row.integer)
            v = std::round (v);
        p[i] = v;
    }
}

namespace
{
// Pitch spread of a lane's variants, natural-log units; lane other (and anything unknown) 0.15.
float pitchSigma (Inst inst)
{
    // Indexed by `Inst` value; the table has 19 entries. Toms get the narrowest spread (0.06), so
    // their variants stay close in pitch.
    static const float sigma[] = { 0.18f,                 // kick
                                   0.15f, 0.15f, 0.15f,   // snare, clap, rim
                                   0.06f, 0.06f, 0.06f,   // toms
                                   0.15f, 0.15f, 0.15f, 0.15f, 0.15f, 0.15f, // hats, cymbals, shaker, tamb
                                   0.09f,                 // cowbell
                                   0.11f,                 // clave
                                   0.09f, 0.09f, 0.09f,   // conga, bongo, doum
                                   0.11f };               // tek
    // Negative lanes and lanes at or past the end of the table fall back to 0.15.
    return (inst >= 0 && inst < (int) std::size (sigma)) ? sigma[inst] : 0.15f;
}

// Multiplies each listed parameter that is above 0 by factor(); parameters at or
// below 0 are skipped together with their draws.
template <typename Factor>
void scalePositive (PatchValues& p, std::initializer_list<int> indices, Factor factor)
{
    // Skipping non-positive values keeps a switched-off section at 0. It also means the number of
    // draws depends on the lane's default patch, although it is fixed for any one lane.
    for (int i : indices)
        if (p[i] > 0.0f)
            p[i] = p[i] * factor();
}
} // namespace

PatchValues randomVariant (Inst inst, Dsp::Rng& rng)
{
    using namespace Param;
    PatchValues p = classDefault (inst);
    // Log-normal factor around 1: with s = 0.03, a draw of +1 gives exp(0.03), about 1.030.
    auto jitter = [&rng] (float s) { return std::exp (rng.gauss() * s); };

    // The three shared factors are drawn once, before any per-parameter jitter, so every pitch
    // moves together. For a kick, a draw of +1 gives exp(0.18), about 1.197.
    const float pitch = std::exp (rng.gauss() * pitchSigma (inst));
    const float bright = std::exp (rng.gauss() * 0.2f);
    const float decay = std::exp (rng.gauss() * 0.3f);

    scalePositive (p, { tonPitch, mtFreq, rsF1, rsF2 }, [&] { return jitter (0.03f) * pitch; });
    scalePositive (p, { nzColour, bsColour, mtHp }, [&] { return jitter (0.05f) * bright; });
    scalePositive (p, { tonDecay, nzDecay, mtDecay, bsBurstDecay, tonEnvTime, bsSpacing },
                   [&] { return jitter (0.12f) * decay; });
    // The tail uses the shared decay factor but its own wider jitter; a tail of 0 stays 0 and
    // takes no draw.
    scalePositive (p, { bsTail }, [&] { return decay * jitter (0.15f); });
    scalePositive (p, { nzQ, rsQ1, rsQ2 }, [&] { return jitter (0.25f); });
    scalePositive (p, { tonLevel, nzLevel, mtLevel, bsLevel, rsMix }, [&] { return jitter (0.22f); });

    // These parameters get an additive shift, not a factor, so they move even from 0. Shifts that
    // leave the range are pulled back by `clampPatch` at the end.
    const std::pair<int, float> additive[] = { { tonWave, 0.06f }, { nzMode, 0.08f }, { mtSpread, 0.1f },
                                               { bsJitter, 0.12f }, { bsSwell, 0.25f }, { rsG1, 0.15f },
                                               { rsG2, 0.15f }, { outDrive, 0.08f } };
    for (const auto& [index, spread] : additive)
        p[index] += rng.gauss() * spread;

    if (p[tonEnvAmt] > 0.0f)
        p[tonEnvAmt] += rng.gauss() * 0.25f;
    // The detune factor is 0.5 plus 1.1 times a uniform draw, applied only to a detune that is
    // already on.
    if (p[mtDetune] > 0.0f)
        p[mtDetune] = p[mtDetune] * (0.5f + 1.1f * rng.uniform());
    // The count is re-rolled only while the burst section is audible, and it is rounded here.
    // `clampPatch` then keeps it within 1 to 24.
    if (p[bsLevel] > 0.0f)
        p[bsCount] = std::round (p[bsCount] + rng.gauss() * 1.6f);
    // Drive was shifted additively above; anything at or below 0 becomes exactly 0.
    if (p[outDrive] <= 0.0f)
        p[outDrive] = 0.0f;

    // Runs last so that every jitter above, additive or multiplicative, ends inside its row's
    // range.
    clampPatch (p);
    return p;
}

} // namespace Synth
