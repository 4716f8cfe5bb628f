#include "analysis/Dsp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Dsp
{
namespace
{
// Damping divisors of the two second-order sections of a fourth-order Butterworth response.
constexpr double kDampA = 1.0824;
constexpr double kDampB = 2.6132;

// Edges are limited to 0.49 of the analysis rate.
constexpr double kMaxEdgeHz = 21609.0;

// Transposed direct form II section in single precision.
struct Section
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

enum class Kind { lowPass, highPass };

Section design (Kind kind, double edgeHz, double damping, double sampleRate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * edgeHz / sampleRate;
    const double sinW = std::sin (w), cosW = std::cos (w);
    const double alpha = sinW / damping;

    double b0, b1;
    if (kind == Kind::lowPass)
    {
        b0 = (1.0 - cosW) / 2.0;
        b1 = 1.0 - cosW;
    }
    else
    {
        b0 = (1.0 + cosW) / 2.0;
        b1 = -(1.0 + cosW);
    }

    const float inv = 1.0f / (float) (1.0 + alpha);
    Section s;
    s.b0 = (float) b0 * inv;
    s.b1 = (float) b1 * inv;
    s.b2 = (float) b0 * inv;
    s.a1 = (float) (-2.0 * cosW) * inv;
    s.a2 = (float) (1.0 - alpha) * inv;
    return s;
}

// Runs the sections over the samples, in chain order per sample, in the given direction.
template <size_t N>
void runChain (std::array<Section, N>& chain, size_t active, std::vector<float>& x, bool backwards)
{
    const auto count = x.size();
    for (size_t j = 0; j < count; ++j)
    {
        float& v = x[backwards ? count - 1 - j : j];
        for (size_t s = 0; s < active; ++s)
            v = chain[s].process (v);
    }
}

// The band-pass chain for one pair of edges: two high-pass sections when the low edge is above
// 1 Hz, then two low-pass sections.
struct BandChain
{
    std::array<Section, 4> sections;
    size_t active = 0;
};

BandChain bandChain (double lowHz, double highHz)
{
    lowHz = std::min (lowHz, kMaxEdgeHz);
    highHz = std::min (highHz, kMaxEdgeHz);
    BandChain c;
    if (lowHz > 1.0)
    {
        c.sections[c.active++] = design (Kind::highPass, lowHz, kDampA, kAnalysisRate);
        c.sections[c.active++] = design (Kind::highPass, lowHz, kDampB, kAnalysisRate);
    }
    c.sections[c.active++] = design (Kind::lowPass, highHz, kDampA, kAnalysisRate);
    c.sections[c.active++] = design (Kind::lowPass, highHz, kDampB, kAnalysisRate);
    return c;
}

// Three four-section chains side by side, one per SIMD lane. Every lane does exactly the
// single-precision arithmetic of Section::process (packed IEEE products and sums round like
// scalar ones, and no multiply-add is formed), so each band comes out bit for bit as from its
// own runChain, while the three share one pass of the chain's latency.
using Lanes = juce::dsp::SIMDRegister<float>;
static_assert (Lanes::SIMDNumElements >= 3, "three bands need three lanes");

struct LaneSection
{
    Lanes b0, b1, b2, a1, a2, s1, s2;

    Lanes process (Lanes x) noexcept
    {
        const Lanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

LaneSection laneSection (const std::array<BandChain, 3>& chains, size_t s)
{
    alignas (alignof (Lanes)) std::array<std::array<float, Lanes::SIMDNumElements>, 5> v {};
    for (size_t k = 0; k < 3; ++k)
    {
        const auto& src = chains[k].sections[s];
        v[0][k] = src.b0;
        v[1][k] = src.b1;
        v[2][k] = src.b2;
        v[3][k] = src.a1;
        v[4][k] = src.a2;
    }
    return { Lanes::fromRawArray (v[0].data()), Lanes::fromRawArray (v[1].data()), Lanes::fromRawArray (v[2].data()),
             Lanes::fromRawArray (v[3].data()), Lanes::fromRawArray (v[4].data()), Lanes::expand (0.0f),
             Lanes::expand (0.0f) };
}

// Filters x through the three chains, forward then backward, in one interleaved buffer so each
// sample's three bands load and store as one register.
std::array<std::vector<float>, 3> runThreeChains (const std::array<BandChain, 3>& chains, const std::vector<float>& x)
{
    std::array<LaneSection, 4> sections;
    for (size_t s = 0; s < 4; ++s)
        sections[s] = laneSection (chains, s);
    const auto tick = [&sections] (Lanes v) noexcept
    {
        for (auto& section : sections)
            v = section.process (v);
        return v;
    };

    const auto count = x.size();
    std::vector<Lanes> buffer (count);
    for (size_t i = 0; i < count; ++i)
        buffer[i] = tick (Lanes::expand (x[i]));
    for (auto& section : sections)
        section.s1 = section.s2 = Lanes::expand (0.0f);
    for (size_t i = count; i-- > 0;)
        buffer[i] = tick (buffer[i]);

    std::array<std::vector<float>, 3> y;
    for (auto& band : y)
        band.resize (count);
    alignas (alignof (Lanes)) std::array<float, Lanes::SIMDNumElements> lanes {};
    for (size_t i = 0; i < count; ++i)
    {
        buffer[i].copyToRawArray (lanes.data());
        y[0][i] = lanes[0];
        y[1][i] = lanes[1];
        y[2][i] = lanes[2];
    }
    return y;
}

} // namespace

std::vector<float> bandpassZeroPhase (const std::vector<float>& x, double lowHz, double highHz, double /*sampleRate*/)
{
    std::vector<float> y (x);
    if (y.empty())
        return y;

    auto chain = bandChain (lowHz, highHz);
    runChain (chain.sections, chain.active, y, false);
    for (auto& s : chain.sections)
        s.reset();
    runChain (chain.sections, chain.active, y, true);
    return y;
}

std::array<std::vector<float>, 3> bandpassZeroPhase3 (const std::vector<float>& x, const std::array<std::pair<double, double>, 3>& edges)
{
    std::array<BandChain, 3> chains;
    for (size_t k = 0; k < 3; ++k)
        chains[k] = bandChain (edges[k].first, edges[k].second);

    const bool sideBySide = chains[0].active == 4 && chains[1].active == 4 && chains[2].active == 4;
    if (sideBySide)
        return runThreeChains (chains, x);

    std::array<std::vector<float>, 3> y;
    for (size_t k = 0; k < 3; ++k)
        y[k] = bandpassZeroPhase (x, edges[k].first, edges[k].second, kAnalysisRate);
    return y;
}

std::vector<float> resample (const float* samples, int count, double sourceRate, double /*targetRate*/)
{
    if (count <= 0)
        return {};

    // A missing or broken rate must not turn into an undefined output length.
    if (! std::isfinite (sourceRate) || sourceRate <= 0.0)
        sourceRate = kAnalysisRate;

    std::vector<float> copy (samples, samples + count);
    if (std::abs (sourceRate - kAnalysisRate) < 0.5)
        return copy;

    if (sourceRate > kAnalysisRate)
    {
        // Anti-alias below the new Nyquist before decimating.
        const double cutoff = std::min (0.49 * sourceRate, 19845.0); // 0.45 of the analysis rate
        std::array<Section, 2> chain { design (Kind::lowPass, cutoff, kDampA, sourceRate),
                                       design (Kind::lowPass, cutoff, kDampB, sourceRate) };
        runChain (chain, chain.size(), copy, false);
    }

    const double exactLength = std::floor ((double) count * kAnalysisRate / sourceRate);
    const int length = (int) std::max (1.0, std::min (exactLength, (double) std::numeric_limits<int>::max()));

    std::vector<float> out ((size_t) length, 0.0f);
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    // Past the end of the copy the interpolator is fed zeros rather than reading out of bounds.
    interpolator.process (sourceRate / kAnalysisRate, copy.data(), out.data(), length, count, 0);
    return out;
}

std::vector<float> toMono (const juce::AudioBuffer<float>& buffer)
{
    const int frames = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    std::vector<float> mono ((size_t) std::max (frames, 0), 0.0f);
    if (channels <= 0 || frames <= 0)
        return mono;

    for (int c = 0; c < channels; ++c)
    {
        const float* src = buffer.getReadPointer (c);
        for (int i = 0; i < frames; ++i)
            mono[(size_t) i] += src[i];
    }

    const float scale = 1.0f / (float) channels;
    for (auto& v : mono)
        v *= scale;
    return mono;
}

float percentile (std::vector<float> values, float p)
{
    if (values.empty())
        return 0.0f;

    p = p > 0.0f ? std::min (p, 1.0f) : 0.0f; // NaN counts as 0
    const float position = p * (float) (values.size() - 1);
    const auto k = (size_t) std::lroundf (position);
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) k, values.end());
    return values[k];
}

} // namespace Dsp
