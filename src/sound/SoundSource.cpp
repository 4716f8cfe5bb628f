#include "sound/SoundSource.h"

#include <algorithm>
#include <cmath>

namespace Engine
{

namespace
{
// The patch value by value and the bank as a snapshot published into the copy; the same for the main
// layer and the extra layers.
template <typename Layer>
void copyPatchAndBank (const Layer& from, Layer& to)
{
    for (int i = 0; i < Synth::kNumParams; ++i)
        to.patch.set (i, from.patch.get (i));
    publishBank (to, snapshotBank (from));
}
} // namespace

void copySoundSource (const SoundSource& from, SoundSource& to)
{
    to.mode = from.mode.load();
    copyPatchAndBank (from, to);
    to.hybSynth = from.hybSynth.load();
    to.hybSample = from.hybSample.load();
    to.gainDb = from.gainDb.load();
    to.pan = from.pan.load();
    to.mute = from.mute.load();
    to.solo = from.solo.load();
    to.velSense = from.velSense.load();

    for (size_t i = 0; i < from.extras.size(); ++i)
    {
        const auto& a = from.extras[i];
        auto& b = to.extras[i];
        b.enabled = a.enabled.load();
        b.kind = a.kind.load();
        b.gain = a.gain.load();
        b.pan = a.pan.load();
        b.tune = a.tune.load();
        copyPatchAndBank (a, b);
    }
}

float laneAmp (float gainDb)
{
    return gainDb > -100.0f ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
}

float effectiveVelocity (float velocity, float velSense)
{
    // std::max puts a value that is not a number at the lower bound.
    const float s = std::min (1.0f, std::max (0.0f, velSense));
    const float v = std::min (1.0f, std::max (0.0f, velocity));
    return 1.0f - s * (1.0f - v);
}

int chokeGroupFor (Inst lane)
{
    return lane == hatC || lane == hatO ? 1 : -1;
}

} // namespace Engine
