#pragma once

#include <algorithm>
#include <cmath>

// The one place that says which tempi, loop lengths and hit times the processor accepts, whatever
// their source (host play head, saved state, groove file, analysis). Values outside these ranges
// only come from broken hosts or files; let through, a NaN position or an absurd tempo would hang
// the audio thread in tiny segments or start every hit on every sample. Inside the ranges the
// ordinary loop rules apply unchanged.
namespace SaneRanges
{
    constexpr double kMinBpm = 1.0;
    constexpr double kMaxBpm = 999.0;
    constexpr double kFallbackBpm = 120.0;       // the loop tempo when none is usable
    constexpr double kMinLoopBeats = 0.25;
    constexpr double kMaxLoopBeats = 1024.0;
    constexpr double kFallbackLoopBeats = 16.0;  // the loop length when nothing gives one
    // Hits a loop may hold. Far above any analysed or drawn loop; a file claiming more is cut here
    // so that the audio thread's per-block walk over the hits stays bounded.
    constexpr int kMaxHits = 65536;

    inline bool isSaneBpm (double bpm) noexcept
    {
        return std::isfinite (bpm) && bpm >= kMinBpm && bpm <= kMaxBpm;
    }

    inline bool isSaneLoopBeats (double beats) noexcept
    {
        return std::isfinite (beats) && beats >= kMinLoopBeats && beats <= kMaxLoopBeats;
    }

    inline bool isSaneHitTime (double seconds) noexcept
    {
        return std::isfinite (seconds) && seconds >= 0.0;
    }

    // A finite loop length forced into range; anything not finite becomes the fallback length.
    inline double clampLoopBeats (double beats) noexcept
    {
        return std::isfinite (beats) ? std::clamp (beats, kMinLoopBeats, kMaxLoopBeats) : kFallbackLoopBeats;
    }

    // A hit time as the processor stores it: negative times start at the loop start; a time
    // that is not a number at all has no place in the loop and also goes to 0.
    inline double saneHitTime (double seconds) noexcept
    {
        return isSaneHitTime (seconds) ? seconds : 0.0;
    }

    // Tempo and length of the loop held in the loop state, shared by both preview snapshots:
    // the stored tempo when usable and above 1 BPM, else 120; the stored length when positive,
    // else what the audio's duration gives at that tempo, else 16 beats.
    struct LoopTiming
    {
        double bpm = kFallbackBpm;
        double loopBeats = kFallbackLoopBeats;
    };

    inline LoopTiming loopTiming (double bpm, double loopBeats, double durationSeconds) noexcept
    {
        LoopTiming timing;
        timing.bpm = (isSaneBpm (bpm) && bpm > 1.0) ? bpm : kFallbackBpm;

        if (std::isfinite (loopBeats) && loopBeats > 0.0)
            timing.loopBeats = clampLoopBeats (loopBeats);
        else if (std::isfinite (durationSeconds) && durationSeconds > 0.0)
            timing.loopBeats = clampLoopBeats (timing.bpm * durationSeconds / 60.0);
        else
            timing.loopBeats = kFallbackLoopBeats;

        return timing;
    }
}
