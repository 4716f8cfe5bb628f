#pragma once

// The first pass over the mix: every onset's features, prediction and clarity, and the clean hits
// from which the separation stage may build lane templates.

#include "analysis/PipelineParts.h"

#include <vector>

namespace Analysis::detail
{
    // How clean onset i is (0 to 1): loud above its pre-roll, well apart from the onset before,
    // and not spread evenly over all bands.
    float clarityOf (const Features::Levels& levels, const std::vector<Onset::Event>& events, size_t i);

    // One record per event, in event order. Stops early (records left unfilled) when the run is
    // cancelled; the caller checks.
    std::vector<Pass1> firstPass (const Features::Context& mix, const std::vector<Onset::Event>& events,
                                  const KnnClassifier& classifier, RunControl& run);

    // Per lane 0 to 18, up to six confident onsets of that lane, best score first; other stays empty.
    CleanHits findCleanHits (const std::vector<Pass1>& pass1);
}
