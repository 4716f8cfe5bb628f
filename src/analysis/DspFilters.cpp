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

} // namespace

std::vector<float> bandpassZeroPhase (const std::vector<float>& x, double lowHz, double highHz, double /*sampleRate*/)
{
    std::vector<float> y (x);
    if (y.empty())
        return y;

    lowHz = std::min (lowHz, kMaxEdgeHz);
    highHz = std::min (highHz, kMaxEdgeHz);

    std::array<Section, 4> chain;
    size_t active = 0;
    if (lowHz > 1.0)
    {
        chain[active++] = design (Kind::highPass, lowHz, kDampA, kAnalysisRate);
        chain[active++] = design (Kind::highPass, lowHz, kDampB, kAnalysisRate);
    }
    chain[active++] = design (Kind::lowPass, highHz, kDampA, kAnalysisRate);
    chain[active++] = design (Kind::lowPass, highHz, kDampB, kAnalysisRate);

    runChain (chain, active, y, false);
    for (auto& s : chain)
        s.reset();
    runChain (chain, active, y, true);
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
