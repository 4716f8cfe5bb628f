#pragma once

// The one entry point of the hit analysis: a loop or a set of stems in, a classified hit list
// with tempo, flags and per-lane audio out.

#include "analysis/AnalysisTypes.h"
#include "analysis/KnnClassifier.h"

#include <functional>
#include <vector>

namespace Analysis
{
    // Runs entirely on the calling thread (spreading per-onset and per-lane work over the cores)
    // and keeps nothing of its arguments. `progress` reports each stage and cancels by answering
    // false. `cancelled`, when given, is polled inside the long stages (also from worker
    // threads, so it must be thread-safe) and stops the run without further reports; either way
    // the result is exactly cancelledResult(). Mono signals shorter than 4096 samples give a
    // result whose summary is "Audio too short to analyse".
    Result analyse (const Input& input, const Settings& settings, const KnnClassifier& base,
                    const std::vector<Learned>& learned, const ProgressFn& progress,
                    const std::function<bool()>& cancelled = {});
}
