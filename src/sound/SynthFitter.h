#pragma once

#include "SynthPatch.h"

namespace SynthFitter
{
// What the synth fitting compares between a hit and a rendered patch. All lengths
// assume a mono signal at 44100 Hz.
struct Measurement
{
    float decay;     // blocks of 44 samples from the loudest block to the first 20 dB below it; >= 1
    float pitchHz;   // 0 when no pitch was found
    float pitchConf; // normalised autocorrelation at the chosen lag, 0..1
    float flatness;  // spectral flatness of the first 30 ms; 0.5 when it cannot be measured
};

Measurement measure (const float* x, int n);

// Autocorrelation pitch of x[start .. start + len); hz and conf are 0 when nothing is
// found (also when the window reaches the last sample).
void measurePitchWindow (const float* x, int n, int start, int len, float& hz, float& conf);

// The patch moved toward a recorded hit (mono, 44100 Hz): its pitches by the pitch difference when
// the hit's pitch is clear, its decays by the decay ratio and its section levels by the difference
// in noisiness, compared with the patch rendered at full velocity. Levels at 0 stay 0, so no
// section is switched on; the result is limited to the parameter ranges.
Synth::PatchValues fitPatch (const Synth::PatchValues& patch, const float* hit, int n);

} // namespace SynthFitter
