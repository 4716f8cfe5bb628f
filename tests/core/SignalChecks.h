#pragma once

// Measurements the core tests share.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// Largest absolute sample.
inline float peakOf (const std::vector<float>& x)
{
    float pk = 0.0f;
    for (float s : x)
        pk = std::max (pk, std::abs (s));
    return pk;
}

// Equal bit for bit (unlike ==, tells -0 from 0 and matches NaN with the same NaN).
template <std::size_t N>
bool sameBits (const std::array<float, N>& a, const std::array<float, N>& b)
{
    return std::memcmp (a.data(), b.data(), sizeof (float) * N) == 0;
}
