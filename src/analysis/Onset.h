#pragma once

// Onset detection in three bands (low, mid, high) of a mono 44100 Hz signal, and the tempo and
// loop length estimated from its onset envelope.

#include <vector>

namespace Onset
{

constexpr int kNumBands = 3;   // 0 low, 1 mid, 2 high

struct Params
{
    float sensitivity = 0.6f;   // 0..1 (clamped); higher finds quieter onsets
    float minGapMs = 40.0f;     // minimum distance between two peaks of one band
};

struct Event
{
    double time = 0.0;                       // seconds from the start of the signal
    float strength = 0.0f;                   // strongest band candidate, normalised envelope units
    float bandStrength[kNumBands] = {};      // strongest candidate per band, 0 when none
    double bandTime[kNumBands] = {};         // refined time of that candidate, 0 when none
};

struct Result
{
    std::vector<Event> events;    // ascending time
    std::vector<float> envelope;  // one value per spectral frame: sum of the active bands' envelopes
    double frameRate = 0.0;       // 44100 / 256, or 0 when the input was too short
};

Result detect (const float* samples, int count, const Params& params);

struct TempoEstimate
{
    double bpm = 120.0;
    double loopBeats = 4.0;
    double confidence = 0.0;   // 1 when a hint decided the tempo
};

// Hints of 0 or less are not given. Stateless.
TempoEstimate estimateTempo (const Result& onsets, double duration, double bpmHint, double beatsHint);

} // namespace Onset
