#pragma once

#include <algorithm>
#include <cmath>

// Moving hit times onto the quantise grid. One grid step is 4 / division beats; a hit moves the
// given share of the way to its nearest grid point, and odd grid points are pushed late by the
// swing amount (not scaled by the strength, so swing alone still shifts the off-beats).
namespace LoopQuantize
{
    struct Grid
    {
        double stepSeconds = 0.0;   // 0: no grid, nothing moves
        float strength = 1.0f;
        bool swing = false;
        float swingAmount = 0.15f;

        bool isOn() const noexcept { return stepSeconds > 0.0 && std::isfinite (stepSeconds); }
    };

    // The grid for a loop tempo and a division of the 4/4 bar; off when either is not positive.
    inline Grid makeGrid (double bpm, int division, float strength, bool swing, float swingAmount) noexcept
    {
        Grid grid;
        if (bpm > 0.0 && division > 0)
            grid.stepSeconds = (60.0 / bpm) * (4.0 / (double) division);
        grid.strength = strength;
        grid.swing = swing;
        grid.swingAmount = swingAmount;
        return grid;
    }

    inline double quantizeTime (double seconds, const Grid& grid) noexcept
    {
        if (! grid.isOn() || ! std::isfinite (seconds))
            return seconds;

        const double g = grid.stepSeconds;
        const double q = std::round (seconds / g);   // halves away from zero
        const double s = (double) std::clamp (grid.strength, 0.0f, 1.0f);
        double t = seconds + (q * g - seconds) * s;

        if (grid.swing && std::fmod (std::abs (q), 2.0) == 1.0)
            t += (double) std::clamp (grid.swingAmount, 0.0f, 0.5f) * g;

        return std::max (t, 0.0);
    }
}
