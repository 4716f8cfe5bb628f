#pragma once

// The one entry point of the hit analysis: a loop or a set of stems in, a classified hit list
// with tempo, flags and per-lane audio out.

#include "analysis/AnalysisTypes.h"
#include "analysis/KnnClassifier.h"

#include <functional>
#include <vector>

namespace Analysis
{
    // Runs on the calling thread, spreading per-stem, per-onset and per-lane work over the
    // process's analysis pool (Parallel), and keeps nothing of its arguments. `progress` is called
    // on the calling thread only; it reports each stage and cancels by answering false.
    // `cancelled`, when given, is polled inside the long stages, by several pool threads at once,
    // so it must be thread-safe; it stops the run without further reports. Either way the result
    // is exactly cancelledResult(). Mono signals shorter than 4096 samples give a result whose
    // summary is "Audio too short to analyse". Runs with denormals flushed to zero on every thread
    // it uses; the calling thread's own mode is restored on return.
    Result analyse (const Input& input, const Settings& settings, const KnnClassifier& base,
                    const std::vector<Learned>& learned, const ProgressFn& progress,
                    const std::function<bool()>& cancelled = {});

    // The loop audio an analysis of `mix` keeps (Result::monoAudio): mono at 44.1 kHz, samples that
    // are not finite silenced, the peak at 0.9. A restored project rebuilds it with this.
    std::vector<float> loopAudio (const juce::AudioBuffer<float>& mix, double sampleRate);
}
