#pragma once

#include "Instruments.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Dsp
{
struct Rng;
}

namespace Synth
{
enum Group : int32_t
{
    TONAL = 0,
    NOISE,
    METAL,
    BURST,
    RESONATOR,
    OUTPUT
};

struct ParamInfo
{
    const char* id;    // "ton.pitch": attribute name in saved patches
    const char* label; // knob caption
    float min;
    float max;
    float def;
    bool logScale;
    const char* unit; // "Hz", "ms", "oct", "ct", "dB" or ""
    Group group;
    bool integer;
};

constexpr int kNumParams = 38;

// Row indices of kInfo, for code that reads a patch by name.
namespace Param
{
enum : int
{
    tonLevel = 0, tonWave, tonPitch, tonEnvAmt, tonEnvTime, tonDecay,
    nzLevel, nzAttack, nzDecay, nzColour, nzQ, nzMode,
    mtLevel, mtFreq, mtSpread, mtOscs, mtDecay, mtHp, mtLp, mtDetune,
    bsLevel, bsCount, bsSpacing, bsJitter, bsBurstDecay, bsTail, bsSwell, bsColour,
    rsMix, rsF1, rsQ1, rsG1, rsF2, rsQ2, rsG2,
    outDrive, outGain, outVelTimbre
};
} // namespace Param

extern const std::array<ParamInfo, kNumParams> kInfo;

// Row for an index, the index limited to 0..37 first.
const ParamInfo& paramInfo (int index);

// Section caption, the value limited to 0..5 first.
const char* groupName (Group g);

// Index of the row whose id equals `id` exactly, or -1.
int paramIndex (const char* id);

// One patch: 38 floats in kInfo order, defaults from the def column.
struct PatchValues
{
    PatchValues();

    float& operator[] (int index) { return values[(std::size_t) index]; }
    float operator[] (int index) const { return values[(std::size_t) index]; }

    bool operator== (const PatchValues& o) const { return values == o.values; }
    bool operator!= (const PatchValues& o) const { return ! (*this == o); }

    std::array<float, kNumParams> values;
};

// A patch shared between the message thread (writes) and the audio thread (reads),
// one atomic value per parameter and no lock: a trigger racing a whole-patch write
// may see a mix of old and new values, never a torn one.
class LivePatch
{
public:
    LivePatch();
    LivePatch (const LivePatch&) = delete;
    LivePatch& operator= (const LivePatch&) = delete;

    float get (int index) const { return values[(std::size_t) index].load (std::memory_order_relaxed); }
    void set (int index, float v) { values[(std::size_t) index].store (v, std::memory_order_relaxed); }

    // Whole-patch copies, one value at a time in index order.
    PatchValues snapshot() const;
    void assign (const PatchValues& p);

private:
    std::array<std::atomic<float>, kNumParams> values;
};

// Limits every value to its row's range (NaN becomes the default) and rounds the
// integer rows, halves away from zero.
void clampPatch (PatchValues& p);

// A random but plausible variation of the lane's default patch: a shared retune,
// brightness and decay factor plus small per-parameter jitters. The order and number
// of draws from `rng` are fixed, so a seeded generator always gives the same variants.
PatchValues randomVariant (Inst inst, Dsp::Rng& rng);

} // namespace Synth
