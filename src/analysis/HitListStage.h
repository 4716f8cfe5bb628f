#pragma once

// The last two stages of an analysis: "Classifying" (mix only) decides which lanes every onset
// holds, re-examining lanes on their separated streams; "Finalising" (mix and stems) merges
// duplicates, turns levels into velocities, flags uncertain hits and writes the summary.

#include "analysis/PipelineParts.h"
#include "analysis/SeparationStage.h"

#include <vector>

namespace Analysis::detail
{
    // A hit's level on a lane: low lanes measured below 500 Hz, high lanes from 3 to 18 kHz, the
    // rest on the full band; only up to 12288 samples around the onset are filtered.
    float laneLevel (const float* x, int n, Inst lane, int32_t start);

    // Shortest distance in ms at which a second hit of a lane is kept without being louder.
    float laneMergeGapMs (Inst lane);

    struct MixEvidence
    {
        const std::vector<float>& mono;
        const std::vector<Onset::Event>& events;
        const std::vector<Pass1>& pass1;
        const KnnClassifier& classifier;
    };

    // Makes the candidates of every mix onset. Moves the streams of the lanes that received a
    // candidate into result.laneStreams and releases the rest of the separation data.
    // False when the run was cancelled.
    bool classifyMix (const MixEvidence& mix, Separation& separation, RunControl& run,
                      std::vector<Cand>& candidates, Result& result);

    // Orders, merges (mix only), numbers and flags the candidates into result.hits and writes the
    // summary. False when the run was cancelled.
    bool finalise (std::vector<Cand> candidates, bool fromStems, const Settings& settings,
                   RunControl& run, Result& result);

    // "12 hits · 3 instruments · 2 flagged · 97.5 BPM".
    juce::String summaryLine (int hits, int instruments, int flagged, double bpm);
}
