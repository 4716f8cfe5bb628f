/*
 * Builds the factory synth kits from each lane's calibrated default patch. scaled transposes a
 * default, stretches its decays and shifts its noise-to-tone balance. addKit applies that to each
 * listed lane, marks the lane used and sets it to synth mode. getFactoryKits lists the eleven kits
 * in order. Lanes a kit does not list keep used false and source mode 0.
 */
#include "Presets.h"

#include "sound/ClassPatches.h"

#include <cmath>
#include <initializer_list>

namespace
{
constexpr int kSynthSourceMode = 1; // factory kits play every lane they define on the synth

// The arrays start value-initialised: no lane used and every source mode 0.
FactoryKit kit (const char* name, const char* category)
{
    FactoryKit k;
    k.name = name;
    k.category = category;
    return k;
}

// A lane's default transposed by `semitones`, its decays stretched by `decayScale`, and its balance
// moved towards noise (positive `noise`) or towards the tonal and metallic parts (negative).
// Sections that are silent in the default stay silent.
Synth::PatchValues scaled (Inst lane, float semitones, float decayScale, float noise)
{
    using namespace Synth::Param;
    auto p = Synth::classDefault (lane);

    // Equal-tempered ratio: −12 semitones halves the four frequencies below, and −5 gives about
    // 0.749.
    const float pitch = std::exp2 (semitones / 12.0f);
    for (int index : { tonPitch, mtFreq, rsF1, rsF2 })
        p[index] *= pitch;

    for (int index : { tonEnvTime, tonDecay, nzDecay, mtDecay, bsBurstDecay })
        p[index] *= decayScale;
    // Only a positive tail is stretched; zero or below is left as it is.
    if (p[bsTail] > 0.0f)
        p[bsTail] *= decayScale;

    // Noise level factor is 1 + 0.8 × noise: noise 0.3 gives 1.24, and −0.4 gives 0.68.
    if (p[nzLevel] > 0.0f)
        p[nzLevel] *= 0.8f * noise + 1.0f;
    // Tonal and metallic factor is 1 − 0.5 × noise, moving the other way: −0.4 gives 1.2, and 0.3
    // gives 0.85. Levels at zero stay zero.
    for (int index : { tonLevel, mtLevel })
        if (p[index] > 0.0f)
            p[index] *= -0.5f * noise + 1.0f;

    // Runs after every change, so it sees the final values.
    Synth::clampPatch (p);
    return p;
}

struct Slot
{
    Inst lane;
    float semitones;
    float decayScale;
    float noise;
};

// Each slot replaces that lane's patch; a lane listed twice keeps the later slot.
void addKit (std::vector<FactoryKit>& out, const char* name, const char* category, std::initializer_list<Slot> slots)
{
    auto k = kit (name, category);
    for (const auto& s : slots)
    {
        k.patches[(size_t) s.lane] = scaled (s.lane, s.semitones, s.decayScale, s.noise);
        k.used[(size_t) s.lane] = true;
        k.sourceMode[(size_t) s.lane] = kSynthSourceMode;
    }
    out.push_back (k);
}
} // namespace

std::vector<juce::String> getFactoryKitCategories()
{
    return { "Trap / Hip-Hop", "Techno / House", "Breaks / Jungle", "Arabic", "Latin", "Experimental" };
}

std::vector<FactoryKit> getFactoryKits()
{
    std::vector<FactoryKit> kits;
    // Eleven addKit calls follow.
    kits.reserve (11);
    addKit (kits, "808 Sub Trap", "Trap / Hip-Hop",
            { { kick, -5, 2.4f, -0.4f }, { snare, 2, 0.7f, 0.3f }, { hatC, 3, 0.5f, 0.1f }, { hatO, 3, 0.7f, 0.1f },
              { clap, 0, 1.3f, 0.1f } });
    addKit (kits, "Boom Bap Dusty", "Trap / Hip-Hop",
            { { kick, -1, 0.9f, 0.15f }, { snare, -2, 1.1f, 0.35f }, { hatC, -4, 1.4f, 0.25f }, { rim, -3, 1.2f, 0.2f } });
    addKit (kits, "Warehouse Techno", "Techno / House",
            { { kick, -2, 1.4f, -0.2f }, { hatC, 6, 0.6f, 0.2f }, { ride, 2, 1.6f, 0 }, { clap, 4, 0.8f, -0.1f } });
    addKit (kits, "Deep House Snap", "Techno / House",
            { { kick, 1, 1.1f, 0 }, { clap, -2, 1.4f, 0.2f }, { shaker, 2, 0.9f, 0 }, { hatO, 0, 1.6f, 0 } });
    addKit (kits, "Amen Chop", "Breaks / Jungle",
            { { kick, 2, 0.55f, 0.2f }, { snare, -1, 0.8f, 0.4f }, { ride, -2, 0.7f, 0.3f }, { crash, -2, 0.8f, 0.2f },
              { tomL, -1, 0.8f, 0 }, { tomM, -1, 0.8f, 0 }, { tomH, -1, 0.8f, 0 } });
    addKit (kits, "Jungle Sub Pressure", "Breaks / Jungle",
            { { kick, -6, 2.8f, -0.5f }, { snare, 3, 0.6f, 0.35f }, { hatC, 5, 0.4f, 0.15f } });
    addKit (kits, "Maqsum Darbuka", "Arabic",
            { { doum, 0, 1, 0 }, { tek, 1, 0.9f, 0.1f }, { tamb, 0, 1, 0 }, { shaker, -1, 1.2f, 0 } });
    addKit (kits, "Deep Doum Ceremony", "Arabic", { { doum, -4, 1.8f, -0.2f }, { tek, -2, 1.3f, 0 } });
    addKit (kits, "Son Clave Combo", "Latin",
            { { clave, 0, 1, 0 }, { cowbell, 2, 0.9f, 0 }, { conga, 0, 1.1f, -0.1f }, { bongo, 1, 0.9f, 0 },
              { tamb, 2, 0.8f, 0 } });
    addKit (kits, "Detuned Metal Chaos", "Experimental",
            { { hatC, -8, 3, 0.3f }, { ride, -6, 4, 0.3f }, { cowbell, -5, 3.5f, 0.2f } });
    // Kick an octave down (pitch × 0.5) with decays × 3.5; noise −0.6 makes the noise level × 0.52
    // and the tonal level × 1.3.
    addKit (kits, "Sub Bass Kit", "Experimental",
            { { kick, -12, 3.5f, -0.6f }, { tomL, -8, 2.5f, -0.4f }, { doum, -8, 2.5f, -0.4f } });
    return kits;
}
