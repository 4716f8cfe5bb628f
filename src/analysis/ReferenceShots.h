#pragma once

// A reference one-shot made ready to teach the analysis a lane: measured the way the mix's hits
// are, so that it teaches a point the mix can land on.

#include "analysis/PipelineParts.h"

#include <optional>

namespace Analysis::detail
{
    struct PreparedReference
    {
        RefTemplate shot;            // padded audio and its onset, for the lane's separation template
        Features::Vector features {}; // the classifier example
    };

    // Mono 44100 Hz at peak 0.9, with silence in front so that nothing of the attack lies before
    // its onset, the onset where the onset detector places it (at `sensitivity`), and the
    // features measured from there. Nothing for a one-shot shorter than 512 samples or without
    // sound.
    std::optional<PreparedReference> prepareReference (const Reference& reference, float sensitivity);
}
