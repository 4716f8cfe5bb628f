/*
 * Produces each lane's default patch by applying that lane's hand-set parameter values over a
 * default-constructed PatchValues and then tuning out.gain by rendering. laneDefault holds the
 * fixed table of overrides and target peaks, and renderedPeak renders a patch once with fixed
 * settings. calibrateOutputGain feeds that peak back into out.gain, and buildClassDefaults runs
 * this for every lane in order. classDefault keeps the table built on its first call in a
 * function-local static, so later calls only index it and return a reference that stays valid for
 * the rest of the process.
 */
#include "ClassPatches.h"

#include "DrumVoice.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace Synth
{
namespace
{
using namespace Param;

// One lane's starting sound: the peak its calibrated output should reach and a sparse list of
// (parameter index, value) pairs.
struct LaneDefault
{
    // A linear sample peak, measured the way renderedPeak measures it; for example 0.9 for the
    // kick and 0.4 for the shaker.
    float targetPeak;
    std::initializer_list<std::pair<int, float>> values; // parameters that differ from kInfo's def
};

// Hand-chosen starting sounds, one per lane in Inst order.
const LaneDefault& laneDefault (Inst lane)
{
    // Rows must stay in the order of the Inst enumerators because the array is indexed by lane;
    // each row lists only the parameters that lane changes.
    static const LaneDefault lanes[kNumInst] = {
        // kick
        { 0.9f, { { tonLevel, 1.0f }, { tonWave, 0.05f }, { tonPitch, 50.0f }, { tonEnvAmt, 2.4f }, { tonEnvTime, 32.0f },
                  { tonDecay, 120.0f }, { nzLevel, 0.22f }, { nzDecay, 5.0f }, { nzColour, 3800.0f }, { nzQ, 0.9f },
                  { outDrive, 0.25f } } },
        // snare
        { 0.8f, { { tonLevel, 0.75f }, { tonPitch, 185.0f }, { tonEnvAmt, 0.5f }, { tonEnvTime, 14.0f }, { tonDecay, 70.0f },
                  { nzLevel, 0.95f }, { nzDecay, 85.0f }, { nzColour, 3600.0f }, { nzQ, 0.6f }, { nzMode, 0.6f },
                  { rsMix, 0.25f }, { rsF1, 330.0f }, { rsQ1, 14.0f }, { rsF2, 190.0f }, { rsQ2, 10.0f }, { outDrive, 0.1f } } },
        // clap
        { 0.75f, { { nzLevel, 0.26f }, { nzAttack, 5.0f }, { nzDecay, 110.0f }, { nzColour, 1400.0f }, { nzQ, 1.3f },
                   { bsLevel, 1.0f }, { bsCount, 4.0f }, { bsSpacing, 9.0f }, { bsJitter, 0.35f }, { bsBurstDecay, 5.0f },
                   { bsTail, 120.0f }, { bsColour, 1500.0f } } },
        // rim
        { 0.65f, { { tonLevel, 0.9f }, { tonPitch, 460.0f }, { tonEnvAmt, 0.6f }, { tonEnvTime, 5.0f }, { tonDecay, 14.0f },
                   { nzLevel, 0.55f }, { nzDecay, 7.0f }, { nzColour, 2800.0f }, { nzQ, 1.6f }, { rsMix, 0.5f },
                   { rsF1, 1700.0f }, { rsQ1, 28.0f }, { rsG2, 0.0f }, { outDrive, 0.2f } } },
        // tomL
        { 0.85f, { { tonLevel, 1.0f }, { tonPitch, 88.0f }, { tonEnvAmt, 1.0f }, { tonEnvTime, 50.0f }, { tonDecay, 170.0f },
                   { nzLevel, 0.15f }, { nzDecay, 6.0f }, { nzColour, 1600.0f }, { rsMix, 0.12f }, { rsF1, 150.0f },
                   { rsQ1, 15.0f }, { rsG2, 0.0f } } },
        // tomM
        { 0.85f, { { tonLevel, 1.0f }, { tonPitch, 130.0f }, { tonEnvAmt, 1.0f }, { tonEnvTime, 45.0f }, { tonDecay, 150.0f },
                   { nzLevel, 0.15f }, { nzDecay, 6.0f }, { nzColour, 1900.0f }, { rsMix, 0.12f }, { rsF1, 220.0f },
                   { rsQ1, 15.0f }, { rsG2, 0.0f } } },
        // tomH
        { 0.85f, { { tonLevel, 1.0f }, { tonPitch, 190.0f }, { tonEnvAmt, 0.9f }, { tonEnvTime, 40.0f }, { tonDecay, 130.0f },
                   { nzLevel, 0.15f }, { nzDecay, 6.0f }, { nzColour, 2300.0f }, { rsMix, 0.12f }, { rsF1, 320.0f },
                   { rsQ1, 15.0f }, { rsG2, 0.0f } } },
        // hatC
        { 0.5f, { { nzLevel, 0.35f }, { nzDecay, 16.0f }, { nzColour, 10000.0f }, { nzQ, 0.7f }, { nzMode, 1.0f },
                  { mtLevel, 1.0f }, { mtDecay, 22.0f }, { mtHp, 7000.0f }, { mtDetune, 8.0f } } },
        // hatO
        { 0.5f, { { nzLevel, 0.6f }, { nzDecay, 200.0f }, { nzColour, 9500.0f }, { nzQ, 0.7f }, { nzMode, 1.0f },
                  { mtLevel, 0.75f }, { mtDecay, 240.0f }, { mtHp, 6500.0f }, { mtDetune, 10.0f } } },
        // ride
        { 0.45f, { { tonLevel, 0.3f }, { tonPitch, 3300.0f }, { tonDecay, 110.0f }, { nzLevel, 0.4f }, { nzDecay, 250.0f },
                   { nzColour, 8500.0f }, { nzQ, 0.7f }, { nzMode, 1.0f }, { mtLevel, 0.5f }, { mtFreq, 340.0f },
                   { mtSpread, 0.75f }, { mtDecay, 380.0f }, { mtHp, 3800.0f }, { mtDetune, 20.0f } } },
        // crash
        { 0.5f, { { nzLevel, 0.95f }, { nzDecay, 420.0f }, { nzColour, 6500.0f }, { nzQ, 0.7f }, { nzMode, 1.0f },
                  { mtLevel, 0.5f }, { mtFreq, 300.0f }, { mtDecay, 420.0f }, { mtHp, 3200.0f }, { mtDetune, 30.0f } } },
        // shaker
        { 0.4f, { { bsLevel, 1.0f }, { bsCount, 12.0f }, { bsSpacing, 6.0f }, { bsJitter, 0.55f }, { bsBurstDecay, 7.0f },
                  { bsTail, 30.0f }, { bsSwell, 0.3f }, { bsColour, 6800.0f } } },
        // tamb
        { 0.45f, { { mtLevel, 0.5f }, { mtFreq, 620.0f }, { mtSpread, 0.9f }, { mtOscs, 4.0f }, { mtDecay, 95.0f },
                   { mtHp, 5500.0f }, { mtDetune, 40.0f }, { bsLevel, 0.6f }, { bsCount, 6.0f }, { bsSpacing, 5.0f },
                   { bsJitter, 0.45f }, { bsBurstDecay, 9.0f }, { bsTail, 40.0f }, { bsColour, 8500.0f } } },
        // cowbell
        { 0.55f, { { nzLevel, 0.1f }, { nzDecay, 8.0f }, { mtLevel, 1.0f }, { mtFreq, 540.0f }, { mtOscs, 2.0f },
                   { mtDecay, 95.0f }, { mtHp, 500.0f }, { mtLp, 4200.0f } } },
        // clave
        { 0.55f, { { tonLevel, 1.0f }, { tonPitch, 2550.0f }, { tonEnvAmt, 0.05f }, { tonEnvTime, 5.0f }, { tonDecay, 20.0f },
                   { nzLevel, 0.08f }, { nzDecay, 3.0f }, { nzColour, 5000.0f }, { rsMix, 0.3f }, { rsF1, 2550.0f },
                   { rsQ1, 40.0f }, { rsG2, 0.0f } } },
        // conga
        { 0.7f, { { tonLevel, 1.0f }, { tonPitch, 265.0f }, { tonEnvAmt, 0.55f }, { tonEnvTime, 16.0f }, { tonDecay, 125.0f },
                  { nzLevel, 0.25f }, { nzDecay, 8.0f }, { nzColour, 2200.0f }, { nzQ, 1.0f }, { rsMix, 0.25f },
                  { rsF1, 520.0f }, { rsQ1, 20.0f }, { rsG1, 0.7f }, { rsG2, 0.0f } } },
        // bongo
        { 0.65f, { { tonLevel, 1.0f }, { tonPitch, 430.0f }, { tonEnvAmt, 0.45f }, { tonEnvTime, 10.0f }, { tonDecay, 70.0f },
                   { nzLevel, 0.3f }, { nzDecay, 6.0f }, { nzColour, 3200.0f }, { nzQ, 1.0f }, { rsMix, 0.2f },
                   { rsF1, 900.0f }, { rsQ1, 18.0f }, { rsG2, 0.0f } } },
        // doum
        { 0.85f, { { tonLevel, 1.0f }, { tonPitch, 108.0f }, { tonEnvAmt, 1.2f }, { tonEnvTime, 20.0f }, { tonDecay, 130.0f },
                   { nzLevel, 0.18f }, { nzDecay, 5.0f }, { nzColour, 1900.0f }, { nzQ, 1.0f }, { rsMix, 0.4f },
                   { rsF1, 215.0f }, { rsG1, 0.9f }, { rsF2, 345.0f }, { rsQ2, 10.0f } } },
        // tek
        { 0.6f, { { tonLevel, 0.3f }, { tonPitch, 1900.0f }, { tonEnvAmt, 0.3f }, { tonEnvTime, 4.0f }, { tonDecay, 16.0f },
                  { nzLevel, 1.0f }, { nzDecay, 9.0f }, { nzColour, 4300.0f }, { nzQ, 1.1f }, { nzMode, 0.65f },
                  { bsLevel, 0.5f }, { bsCount, 2.0f }, { bsSpacing, 3.0f }, { bsJitter, 0.2f }, { bsBurstDecay, 4.0f },
                  { bsColour, 4500.0f }, { rsMix, 0.3f }, { rsF1, 3300.0f }, { rsQ1, 25.0f }, { rsG2, 0.0f } } },
        // other
        { 0.5f, { { tonLevel, 0.6f }, { tonPitch, 900.0f }, { tonEnvAmt, 0.2f }, { tonEnvTime, 10.0f }, { tonDecay, 30.0f },
                  { nzLevel, 0.4f }, { nzDecay, 25.0f }, { nzColour, 4000.0f } } },
    };
    // Any lane below 0, or at kNumInst and above, falls back to the row for other.
    return lanes[(lane >= 0 && lane < kNumInst) ? lane : other];
}

// Largest absolute sample of one second rendered at 44.1 kHz (44100 samples), velocity 1, no
// tuning and seed 1. The fixed seed makes noise, jitter and detune repeat exactly, so two calls on
// the same patch agree.
float renderedPeak (const PatchValues& patch)
{
    const auto samples = render (patch, 44100.0, 44100, 1.0f, 0.0f, 1);
    // Because the peak starts at 0, a voice that renders nothing, such as one whose sources are
    // all off, reports a peak of 0.
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}
} // namespace

// Each pass measures the peak, converts the target-to-peak ratio to decibels and adds that to
// out.gain. The second pass re-renders with the new gain and corrects whatever the first left.
// Example: a target of 0.9 and a measured peak of 0.45 give a ratio of 2, so out.gain rises by
// about 6.02 dB.
void calibrateOutputGain (PatchValues& patch, float targetPeak)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        const float peak = renderedPeak (patch);
        // Below 1e-6 the ratio would be enormous, so a near-silent patch returns with its gain as
        // it was, even on the second pass.
        if (peak < 0.000001f)
            return;
        // The floor keeps log10 finite for a target of zero or below: a ratio of 1e-9 is -180 dB,
        // which the clamp then holds at -24.
        const float ratio = std::max (targetPeak / peak, 0.000000001f);
        const float gain = patch[outGain] + 20.0f * std::log10 (ratio);
        // out.gain stays within -24..+12 dB, so a patch that needs more than +12 dB ends below its
        // target.
        patch[outGain] = std::clamp (gain, -24.0f, 12.0f);
    }
}

// Reads only the hand-set table, so it costs no rendering, and uses the same out-of-range fallback
// as laneDefault.
float classTargetPeak (Inst lane)
{
    return laneDefault (lane).targetPeak;
}

// Up to two one-second renders per lane, one per calibration pass, make this call costly;
// classDefault pays for it once per process.
ClassDefaultTable buildClassDefaults()
{
    ClassDefaultTable table {};
    for (int lane = 0; lane < kNumInst; ++lane)
    {
        const auto& def = laneDefault ((Inst) lane);
        // Parameters missing from the lane's list keep whatever values a fresh PatchValues holds.
        PatchValues p;
        for (const auto& [index, value] : def.values)
            p[index] = value;
        // Calibration runs after every override is in place, because any parameter can change the
        // rendered peak.
        calibrateOutputGain (p, def.targetPeak);
        table[(size_t) lane] = p;
    }
    return table;
}

const PatchValues& classDefault (Inst lane)
{
    // A magic static: built once, other threads wait, and a build that throws is retried.
    static const ClassDefaultTable table = buildClassDefaults();
    // Uses the same out-of-range fallback as laneDefault, so any Inst value reads a valid entry.
    return table[(size_t) ((lane >= 0 && lane < kNumInst) ? lane : other)];
}

} // namespace Synth
