#include "analysis/Dsp.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{

std::uint64_t Rng::next() noexcept
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
}

float Rng::uniform() noexcept
{
    return (float) (next() >> 40) * 5.96046448e-08f;
}

std::uint32_t Rng::nextU32() noexcept
{
    return (std::uint32_t) (next() >> 32);
}

float Rng::gauss() noexcept
{
    // Box-Muller; only the cosine branch is used, so every call draws two fresh uniforms.
    const float u1 = uniform();
    const float u2 = uniform();
    return std::sqrt (-2.0f * std::log (std::max (u1, 1e-7f))) * std::cos (6.2831855f * u2);
}

} // namespace Dsp
