#pragma once

// The individual steps of Onset::detect, visible so that their boundaries can be tested on small
// hand-made inputs. Nothing outside the onset detector and its tests should call them.

#include "analysis/Onset.h"

#include <vector>

namespace Onset::detail
{

constexpr double kFrameRate = 44100.0 / 256.0;   // spectral frames per second
constexpr double kRmsRate = 44100.0 / 16.0;      // refinement grid, values per second

// Refinement may walk back to 12 ms after a band's previous onset; before the first one there is
// nothing to stop at, so the first hit of a file is refined like every other.
constexpr double kNoEarlierOnset = -1.0;

struct Peak
{
    int frame;
    float value;
};

struct Raw
{
    double time;
    int band;
    float strength;
};

// Peak threshold floor from the sensitivity: 0.42 down to 0.10.
float thresholdFloor (float sensitivity);

// Minimum distance in frames between two peaks of one band, at least 2.
int minGapFrames (float minGapMs);

// Peaks of a normalised band envelope above the adaptive threshold, thinned by the minimum gap
// and a decaying masking level.
std::vector<Peak> pickPeaks (const std::vector<float>& envelope, float floor, int minGap);

// RMS of the signal over 64-sample windows every 16 samples.
std::vector<float> rmsCurve (const std::vector<float>& x);

// A candidate's time moved onto the start of its rise in the band's RMS curve.
double refinedTime (const std::vector<float>& rms, double time, double lastOnsetOfBand);

// Time-sorted candidates within 25 ms of a group's first one become one event.
std::vector<Event> groupCandidates (const std::vector<Raw>& sortedCandidates);

// Weaker events without low content shortly after an event with mid or high content are folded in.
std::vector<Event> foldEvents (const std::vector<Event>& events);

} // namespace Onset::detail
