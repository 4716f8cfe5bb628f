#pragma once

#include "Instruments.h"
#include "SynthPatch.h"

#include <array>

namespace Synth
{
using ClassDefaultTable = std::array<PatchValues, kNumInst>;

// A lane's default patch, calibrated to the lane's target peak. The first call in the
// process builds the whole table (thread-safe); a lane outside 0..19 reads lane other.
const PatchValues& classDefault (Inst lane);

// Peak a lane's default reaches when rendered for one second at full velocity.
float classTargetPeak (Inst lane);

// Builds a fresh table: the hand-set lane values with each out.gain calibrated by
// rendering. classDefault() keeps the one built on first use.
ClassDefaultTable buildClassDefaults();

// Moves out.gain (at most two render-and-measure passes) so the patch peaks at
// `targetPeak`. A patch that renders silent keeps its gain.
void calibrateOutputGain (PatchValues& patch, float targetPeak);

} // namespace Synth
