// Quantise grid arithmetic and the processor's sane ranges for tempo and loop length.
#include "plugin/LoopQuantize.h"
#include "plugin/SaneRanges.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// One row of the table: the grid settings passed to makeGrid, a hit time in seconds and the time
// quantizeTime must return for it.
struct QuantizeCase
{
    int division;
    float strength;
    bool swing;
    float swingAmount;
    double in;
    double out;
};

// 120 BPM throughout.
const QuantizeCase kQuantizeCases[] {
    { 16, 1.0f, false, 0.15f, 0.130, 0.125 },
    { 16, 1.0f, false, 0.15f, 0.0624, 0.0 },
    { 16, 1.0f, false, 0.15f, 0.0626, 0.125 },
    { 16, 0.5f, false, 0.15f, 0.100, 0.1125 },
    { 8, 1.0f, true, 0.15f, 0.26, 0.2875 },
    { 8, 1.0f, true, 0.15f, 0.49, 0.5 },            // even step: no swing
    { 8, 1.0f, true, 0.8f, 0.26, 0.375 },           // swing used as 0.5
    { 16, 1.7f, false, 0.15f, 0.130, 0.125 },       // strength used as 1
    { 16, -1.0f, false, 0.15f, 0.130, 0.130 },      // strength used as 0
    { 8, 0.0f, true, 0.15f, 0.26, 0.2975 },         // swing still moves odd steps at strength 0
    { 16, 1.0f, false, 0.15f, 0.0625, 0.125 },      // a half step goes away from zero
    { 8, 1.0f, false, 0.15f, 0.125, 0.25 },
    { 8, 1.0f, true, 0.15f, 0.125, 0.2875 },
    { 16, 1.0f, false, 0.15f, -0.01, 0.0 },         // never negative
};

// At 120 BPM division 16 gives 0.125 s steps and division 8 gives 0.25 s steps. Swing adds
// swingAmount times a step to odd steps, so 0.26 at division 8 lands on step 1 plus 0.15 × 0.25,
// which is 0.2875. Half strength moves 0.100 only halfway to 0.125, giving 0.1125.
TEST (LoopQuantize, TableOfGridStrengthAndSwing)
{
    for (const auto& c : kQuantizeCases)
    {
        const auto grid = LoopQuantize::makeGrid (120.0, c.division, c.strength, c.swing, c.swingAmount);
        EXPECT_NEAR (LoopQuantize::quantizeTime (c.in, grid), c.out, 1.0e-6)
            << "division " << c.division << " strength " << c.strength << " swing " << c.swing << " at " << c.in;
    }
}

// Quantising an already quantised time must leave it where it is, swung odd steps included, at an
// uneven tempo of 97 BPM sampled every 13.7 ms over 4 s.
TEST (LoopQuantize, FullStrengthIsIdempotent)
{
    for (bool swing : { false, true })
        for (int division : { 4, 8, 16, 32 })
        {
            const auto grid = LoopQuantize::makeGrid (97.0, division, 1.0f, swing, 0.3f);
            for (double t = 0.0; t < 4.0; t += 0.0137)
            {
                const double once = LoopQuantize::quantizeTime (t, grid);
                EXPECT_NEAR (LoopQuantize::quantizeTime (once, grid), once, 1.0e-12) << t;
            }
        }
}

// A tempo must be above 1 and below 1000, else 120 BPM is used. An invalid loop length is taken
// from the duration, else 16 beats, and is held to 0.25 to 1024. With no tempo and 2 s, the
// fallback 120 BPM gives 4 beats, and 1e12 s at 60 BPM is capped at 1024.
TEST (SaneRanges, LoopTimingFallsBackStepByStep)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double bpm, beats, duration, outBpm, outBeats; };
    const Case cases[] {
        { 0.0, 0.0, 2.0, 120.0, 4.0 },
        { 90.0, 8.0, 0.0, 90.0, 8.0 },
        { 1.0, 0.0, 0.0, 120.0, 16.0 },         // 1 BPM is not above 1
        { 999.0, 0.1, 0.0, 999.0, 0.25 },
        { 1000.0, 4.0, 0.0, 120.0, 4.0 },
        { nan, nan, nan, 120.0, 16.0 },
        { 60.0, 1.0e9, 0.0, 60.0, 1024.0 },
        { 60.0, -3.0, 1.0e12, 60.0, 1024.0 },
    };
    for (const auto& c : cases)
    {
        const auto t = SaneRanges::loopTiming (c.bpm, c.beats, c.duration);
        EXPECT_EQ (t.bpm, c.outBpm) << c.bpm;
        EXPECT_EQ (t.loopBeats, c.outBeats) << c.beats;
    }
}

} // namespace
