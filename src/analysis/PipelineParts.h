#pragma once

// Working records and small helpers shared by the stages of Analysis::analyse. Internal to the
// analysis: nothing outside src/analysis/ and its tests includes this.

#include "analysis/AnalysisTypes.h"
#include "analysis/Features.h"
#include "analysis/KnnClassifier.h"
#include "analysis/Onset.h"
#include "analysis/ParallelFor.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace Analysis::detail
{
    // Asked by every thread that works on a run, often several pool threads at once: it must be
    // thread-safe.
    using CancelQuery = std::function<bool()>;

    // One usable reference one-shot: mono 44100 Hz, peak 0.9, with silence in front and
    // zero-padded past its window.
    struct RefTemplate
    {
        Inst inst = other;
        std::vector<float> audio;
        double onset = 0.0; // seconds into `audio`
    };

    // First-pass record of one mix onset.
    struct Pass1
    {
        KnnClassifier::Prediction prediction;
        Features::Vector features {};
        float clarity = 0.0f;
        int32_t start = 0;
        int32_t len = 0;
    };

    // The working form of one hit, with its level in dB.
    struct Cand
    {
        Hit hit;
        float levelDb = 0.0f;
    };

    // Per lane: first-pass onset indices fit to build the lane's separation template.
    using CleanHits = std::array<std::vector<int32_t>, kNumInst>;

    // The mono signal at 44100 Hz, with non-finite samples replaced by silence.
    std::vector<float> monoAt44k (const juce::AudioBuffer<float>& buffer, double sampleRate);

    // Peak normalisation to 0.9 in place; returns the gain it applied.
    float normalisePeak (std::vector<float>& signal);

    // 0.6 peak + 0.4 (body + 6), in dB.
    float hitLevel (const Features::Levels& levels);

    // The hit window of a signal's last onset, in samples.
    constexpr int32_t kLastHitWindow = 11025;

    // Shortest gap between two onsets; a reference one-shot is detected as the loop is.
    constexpr float kOnsetGapMs = 40.0f;

    struct FeatureWindow
    {
        int32_t start = 0;
        int32_t len = 0;
    };

    // The hit window of event i: up to 44 samples before the next onset, 11025 for the last.
    FeatureWindow featureWindow (const std::vector<Onset::Event>& events, size_t i);

    // First sample of at least 0.09 in magnitude (searched up to the second-to-last), else the last.
    int referenceOnset (const std::vector<float>& audio);

    // Reporting and cancellation of one run. Once `shouldStop` has seen a cancel request (a false
    // answer to a report, or the cancel query) it keeps answering true. The cancel query and the
    // reports take turns, whichever threads ask: no report follows a query that asked to stop.
    class RunControl
    {
    public:
        RunControl (const ProgressFn& progress, const CancelQuery& cancelQuery);

        // Reports when a callback is given; false when the run is to stop.
        bool report (float fraction, const char* text);
        bool report (const Progress::Stage& stage) { return report (stage.fraction, stage.text); }

        // Polls the cancel query. Worker threads call it too, so the query must be thread-safe.
        bool shouldStop() const;

    private:
        bool stoppedNow() const; // with `turn` held

        const ProgressFn& progress;
        const CancelQuery& cancelQuery;
        mutable std::atomic<bool> stopped { false };
        mutable std::mutex turn;
    };
}
