#include "analysis/ReferenceShots.h"

#include <algorithm>
#include <cmath>

namespace Analysis::detail
{
namespace
{
    constexpr int kShortestReference = 512;
    // Silence put in front of a one-shot: more than the separation's frame three hops before an
    // onset reaches back (3 x 512 + 1024 samples), so that frame holds nothing of the attack.
    constexpr int kLeadIn = 4096;
    // A one-shot is measured over this much after its onset (its whole hit window, at most).
    constexpr int kMeasuredLength = 16384;
    constexpr int kThresholdLead = 88; // samples before the first loud sample, without a detected onset
}

std::optional<PreparedReference> prepareReference (const Reference& reference, float sensitivity)
{
    auto audio = monoAt44k (reference.buffer, reference.sampleRate);
    if ((int) audio.size() < kShortestReference)
        return std::nullopt;
    float peak = 0.0f;
    for (float v : audio)
        peak = std::max (peak, std::abs (v));
    if (peak < 1e-5f)
        return std::nullopt;
    const float scale = 0.9f / peak;
    for (auto& v : audio)
        v *= scale;
    audio.insert (audio.begin(), (size_t) kLeadIn, 0.0f);

    const auto detection = Onset::detect (audio.data(), (int) audio.size(), { sensitivity, kOnsetGapMs });
    const int start = detection.events.empty()
                          ? std::max (referenceOnset (audio), kThresholdLead) - kThresholdLead
                          : featureWindow (detection.events, 0).start;
    if ((int) audio.size() < start + kMeasuredLength)
        audio.resize ((size_t) (start + kMeasuredLength), 0.0f);

    PreparedReference prepared;
    // Alone, the one-shot's hit window is that of a mix's last onset.
    prepared.features = Features::extract (audio.data(), (int) audio.size(), start, kLastHitWindow);
    prepared.shot.inst = reference.inst;
    prepared.shot.onset = (double) start / 44100.0;
    prepared.shot.audio = std::move (audio);
    return prepared;
}
}
