#pragma once

#include <algorithm>
#include <cmath>

// The loop position of "Resynth" playback and the rule that turns the loop's hits into triggers.
//
// A block is cut at the loop end into segments. Each segment covers the half-open beat window
// from where the previous one ended up to its own end; the end of one window is the very same
// double as the start of the next, so a hit on a window boundary belongs to exactly one window and
// every hit fires exactly once per pass of the loop, whatever the block size. A segment that
// crosses the loop end (only ever by less than one sample) takes the hits at the loop start up to
// its wrapped end and hands exactly that wrapped end on.
//
// Only a discontinuity (a re-lock to the host or a restart) needs a tolerance: the new position
// may land a hair past a hit that sits on it. Such a hit is caught up at the first sample. A
// re-lock that lands close to where playback already was is treated as continuous instead: hits
// between the old and new position are played late (host ahead) or not played again (host behind).
namespace PreviewClock
{
    // How far before a jump target a hit still counts as lying on it.
    constexpr double kJumpToleranceBeats = 0.0005;
    // A re-lock that moves the position by no more than this keeps playback continuous.
    constexpr double kContinuousRelockBeats = 0.02;

    // h lies in the circular window [lo, hi) of a loop; lo and hi are positions in 0..loopBeats.
    inline bool inCircularWindow (double h, double lo, double hi) noexcept
    {
        return lo <= hi ? (h >= lo && h < hi) : (h >= lo || h < hi);
    }

    // Position x brought into 0..loopBeats; anything not finite starts the loop again.
    inline double wrapBeat (double x, double loopBeats) noexcept
    {
        if (! std::isfinite (x))
            return 0.0;
        if (x >= 0.0 && x < loopBeats)
            return x;
        double r = std::fmod (x, loopBeats);
        if (r < 0.0)
            r += loopBeats;
        return r < loopBeats ? r : 0.0;
    }

    // Signed distance from `from` to `to` along the loop, in -loopBeats/2 .. loopBeats/2.
    inline double circularDistance (double from, double to, double loopBeats) noexcept
    {
        double d = std::fmod (to - from, loopBeats);
        if (d > 0.5 * loopBeats)
            d -= loopBeats;
        else if (d < -0.5 * loopBeats)
            d += loopBeats;
        return d;
    }

    // Hits to leave out after a continuous re-lock that moved the position back: they already
    // played before the re-lock. Dropped once playback has passed the old position.
    struct SkipWindow
    {
        bool active = false;
        double from = 0.0;
        double to = 0.0;

        bool covers (double h) const noexcept { return active && inCircularWindow (h, from, to); }
    };

    struct Segmenting
    {
        double loopBeats = 4.0;       // at least the shortest sane loop
        double secondsPerBeat = 0.5;
        double sampleRate = 44100.0;
        int numSamples = 0;
    };

    // Fires every hit at or after window start `lo` and before `hi` (circular) at sample `offset`,
    // in hit order. Used to catch up hits that a re-lock stepped over.
    template <typename Hits, typename Emit>
    void fireWindowAt (const Hits& hits, double loopBeats, double lo, double hi, int offset, Emit&& emit)
    {
        for (const auto& h : hits)
            if (h.beat >= 0.0 && h.beat < loopBeats && inCircularWindow (h.beat, lo, hi))
                emit (offset, h);
    }

    // Runs one block from position `beat` (in 0..loopBeats) and returns the position after it.
    // emit (offset, hit) is called for every hit the block passes, in segment and hit order.
    template <typename Hits, typename Emit>
    double runBlock (const Hits& hits, const Segmenting& s, double beat, SkipWindow& skip, Emit&& emit)
    {
        const double L = s.loopBeats;
        const double samplesPerBeat = s.secondsPerBeat * s.sampleRate;
        int pos = 0;

        while (pos < s.numSamples)
        {
            const double toLoopEnd = std::max ((L - beat) * samplesPerBeat, 1.0);
            const int len = (int) std::min (toLoopEnd, (double) (s.numSamples - pos));
            const double segBeats = (double) len / s.sampleRate / s.secondsPerBeat;
            const double end = beat + segBeats;
            const bool wraps = end >= L;
            const double next = wraps ? end - L : end;

            for (const auto& h : hits)
            {
                if (! (h.beat >= 0.0 && h.beat < L))
                    continue;   // hits at or beyond the loop end never play

                const bool inside = wraps ? (h.beat >= beat || h.beat < next)
                                          : (h.beat >= beat && h.beat < end);
                if (! inside || skip.covers (h.beat))
                    continue;

                const double delta = h.beat >= beat ? h.beat - beat : h.beat + L - beat;
                emit (pos + (int) std::llround (delta * s.secondsPerBeat * s.sampleRate), h);
            }

            if (skip.active && (inCircularWindow (skip.to, beat, next) || skip.to == next || (wraps && beat == next)))
                skip.active = false;

            beat = next;
            pos += len;
        }

        return beat;
    }
}
