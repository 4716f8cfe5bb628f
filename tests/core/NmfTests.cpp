/*
 * Checks a multiplicative factorisation V ≈ W·H under a generalised KL objective with an L1 term
 * on H. V is F×T and W is F×K, both row-major, and H is K×T. Each test builds a seeded synthetic
 * problem, runs Nmf::factorise from the problem's W, and checks that the objective never rises,
 * that the initial values are exact, and how zero templates, silent input and scaling behave. It
 * also checks bit-for-bit agreement with referenceFactorise, where columns 0..K-2 of W are blended
 * back toward their normalised start and column K-1 learns freely. Two tests cover how BandMap
 * groups spectrum bins into bands.
 */
#include <gtest/gtest.h>

#include "analysis/Nmf.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // A small generator of its own, so these tests do not depend on the analysis' RNG.
    struct Lcg
    {
        uint64_t state;
        float next()
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Takes bits 40–63 of the state, so values lie in [0, 1) in steps of 2^-24.
            return (float) ((state >> 40) & 0xFFFFFF) / 16777216.0f;
        }
    };

    struct Problem
    {
        int F, T, K;
        std::vector<float> V, W;
    };

    // V built from K - 1 random templates and sparse activations plus a little noise.
    Problem makeProblem (int F, int T, int K, uint64_t seed)
    {
        Lcg rng { seed };
        // V starts at zero because activations are accumulated into it below.
        Problem p { F, T, K, std::vector<float> ((size_t) F * T), std::vector<float> ((size_t) F * K) };
        for (auto& w : p.W)
            w = rng.next();
        // The last column gets a fixed 1/sqrt(f+1) shape and no activations (the loop stops at
        // K-2), so it shapes the residual's start, not V.
        for (int f = 0; f < F; ++f)
            p.W[(size_t) f * K + (K - 1)] = 1.0f / std::sqrt ((float) f + 1.0f);
        for (int t = 0; t < T; ++t)
            for (int k = 0; k < K - 1; ++k)
            {
                // A template is active in a frame with probability 0.3, at a height in [0, 2); the
                // second draw happens only then, so later draws depend on earlier outcomes.
                const float h = rng.next() < 0.3f ? 2.0f * rng.next() : 0.0f;
                for (int f = 0; f < F; ++f)
                    p.V[(size_t) f * T + t] += p.W[(size_t) f * K + k] * h;
            }
        for (auto& v : p.V)
            v += 0.05f * rng.next();
        return p;
    }

    // KL(V || 1e-9 + WH) + sparsity * sum(H), in double.
    double objective (const Problem& p, const std::vector<float>& W, const std::vector<float>& H, double sparsity)
    {
        double kl = 0.0, hSum = 0.0;
        for (int f = 0; f < p.F; ++f)
            for (int t = 0; t < p.T; ++t)
            {
                double r = 1e-9;
                for (int k = 0; k < p.K; ++k)
                    r += (double) W[(size_t) f * p.K + k] * (double) H[(size_t) k * p.T + t];
                const double v = p.V[(size_t) f * p.T + t];
                // Where v is 0 only the r term remains, which avoids log(0).
                kl += (v > 0.0 ? v * std::log (v / r) : 0.0) - v + r;
            }
        for (float h : H)
            hSum += h;
        return kl + sparsity * hSum;
    }

    struct Outcome
    {
        std::vector<float> W, H;
    };

    Outcome run (const Problem& p, Nmf::Options options)
    {
        // W starts as the problem's templates and H empty; factorise sizes and fills H.
        Outcome out { p.W, {} };
        Nmf::factorise (p.V, p.F, p.T, out.W, p.K, out.H, options);
        return out;
    }

    std::vector<float> normalisedColumns (std::vector<float> W, int F, int K)
    {
        for (int k = 0; k < K; ++k)
        {
            double sum = 0.0;
            for (int f = 0; f < F; ++f)
                sum += (double) W[(size_t) f * K + k] * W[(size_t) f * K + k];
            // The 1e-18 floor makes an all-zero column divide by 1e-9 and stay zero rather than
            // become NaN.
            const float norm = (float) std::sqrt (std::max (1e-18, sum));
            for (int f = 0; f < F; ++f)
                W[(size_t) f * K + k] /= norm;
        }
        return W;
    }

    void expectAllFinite (const std::vector<float>& values)
    {
        for (float v : values)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (Nmf, ObjectiveDoesNotIncreaseDuringWarmup)
{
    const auto p = makeProblem (14, 50, 4, 7);
    const float sparsity = 0.02f;
    double previous = 0.0;
    for (int r = 0; r <= 15; ++r)
    {
        // Options read as iterations, blend, warmup, sparsity; with warmup 15 and at most 15
        // iterations every run learns only H, each from scratch, so successive runs trace
        // successive H steps.
        const auto out = run (p, { r, 0.7f, 15, sparsity });
        const double value = objective (p, out.W, out.H, sparsity);
        if (r > 0)
            EXPECT_LE (value, previous * (1.0 + 1e-6) + 1e-9) << "iteration " << r;
        previous = value;
    }
}

TEST (Nmf, PlainKlUpdatesDoNotIncreaseDivergenceAfterWarmup)
{
    // Without the blend and the sparsity constant every W and H update is a majorise-minimise step.
    const auto p = makeProblem (12, 40, 3, 11);
    double previous = 0.0;
    for (int r = 0; r <= 30; ++r)
    {
        // Blend 0 makes the blend step leave W as it is, and normalise(true) moves column norms
        // into H, so W·H changes only by rounding.
        const auto out = run (p, { r, 0.0f, 2, 0.0f });
        const double value = objective (p, out.W, out.H, 0.0);
        if (r > 0)
            EXPECT_LE (value, previous * (1.0 + 1e-5) + 1e-9) << "iteration " << r;
        previous = value;
    }
}

TEST (Nmf, ZeroIterationsGiveNormalisedTemplatesAndInitialActivations)
{
    const auto p = makeProblem (9, 13, 3, 3);
    const auto out = run (p, { 0, 0.7f, 15, 0.02f });
    const auto expectedW = normalisedColumns (p.W, p.F, p.K);
    // Exact equality: factorise's normalisation and initial dot products must round exactly like
    // this float loop.
    EXPECT_EQ (out.W, expectedW);
    ASSERT_EQ (out.H.size(), (size_t) p.K * p.T);
    for (int k = 0; k < p.K; ++k)
        for (int t = 0; t < p.T; ++t)
        {
            float dot = 0.0f;
            for (int f = 0; f < p.F; ++f)
                dot += expectedW[(size_t) f * p.K + k] * p.V[(size_t) f * p.T + t];
            const float scale = k < p.K - 1 ? 1.0f : 0.3f;
            // Example: a dot of 0 gives 1e-4 on a pinned row and 3e-5 on the residual row K-1.
            EXPECT_FLOAT_EQ (out.H[(size_t) k * p.T + t], std::max (1e-4f, dot) * scale);
        }
}

TEST (Nmf, WarmupCoveringAllIterationsLearnsOnlyActivations)
{
    const auto p = makeProblem (10, 20, 4, 5);
    const auto out = run (p, { 12, 0.7f, 12, 0.02f });
    EXPECT_EQ (out.W, normalisedColumns (p.W, p.F, p.K));
    const auto more = run (p, { 12, 0.7f, 40, 0.02f });
    // Twelve iterations with warmup 12 never reach a W update, so a longer warmup leaves H the
    // same.
    EXPECT_EQ (more.H, out.H);
}

TEST (Nmf, SingleComponentIsTheFreeResidual)
{
    Problem p = makeProblem (8, 16, 2, 9);
    // V still comes from the K = 2 problem; only W is replaced, so column 0 is both the only and
    // the residual column.
    p.K = 1;
    p.W.assign ((size_t) p.F, 0.0f);
    for (int f = 0; f < p.F; ++f)
        p.W[(size_t) f] = 1.0f + (float) f;
    const auto start = run (p, { 0, 0.7f, 15, 0.02f });
    const auto W1 = normalisedColumns (p.W, p.F, 1);
    for (int t = 0; t < p.T; ++t)
    {
        float dot = 0.0f;
        for (int f = 0; f < p.F; ++f)
            dot += W1[(size_t) f] * p.V[(size_t) f * p.T + t];
        EXPECT_FLOAT_EQ (start.H[(size_t) t], 0.3f * std::max (1e-4f, dot));
    }

    // With a blend of 1 a pinned column would be frozen; the residual still learns.
    const auto out = run (p, { 30, 1.0f, 2, 0.02f });
    // The blend touches only columns below K-1, here none, so W moves off its start.
    EXPECT_NE (out.W, W1);
    double norm = 0.0;
    for (float w : out.W)
        norm += (double) w * w;
    EXPECT_NEAR (norm, 1.0, 1e-5);
    expectAllFinite (out.H);
}

TEST (Nmf, ZeroTemplateStaysZeroAndLosesItsActivations)
{
    auto p = makeProblem (10, 24, 4, 13);
    for (int f = 0; f < p.F; ++f)
        p.W[(size_t) f * p.K + 1] = 0.0f;
    const auto one = run (p, { 1, 0.7f, 15, 0.02f });
    for (int t = 0; t < p.T; ++t)
        EXPECT_EQ (one.H[(size_t) 1 * p.T + t], 0.0f);
    const auto out = run (p, { 40, 0.7f, 5, 0.02f });
    for (int f = 0; f < p.F; ++f)
        EXPECT_EQ (out.W[(size_t) f * p.K + 1], 0.0f);
    expectAllFinite (out.W);
    expectAllFinite (out.H);
}

TEST (Nmf, SilentInputReturnsPinnedTemplatesAndNoActivity)
{
    auto p = makeProblem (10, 24, 4, 17);
    std::fill (p.V.begin(), p.V.end(), 0.0f);
    // Warmup 0, so W updates from the first iteration; with V zero, Q is zero and the H update
    // turns the floored start into zeros.
    const auto one = run (p, { 1, 0.7f, 0, 0.02f });
    for (float h : one.H)
        EXPECT_EQ (h, 0.0f);

    // Q = 0 zeroes every W column; the blend restores 0.7·W0 in pinned columns, renormalised back
    // to W0 up to rounding, while the residual stays zero.
    const auto out = run (p, { 20, 0.7f, 3, 0.02f });
    expectAllFinite (out.W);
    expectAllFinite (out.H);
    const auto initial = normalisedColumns (p.W, p.F, p.K);
    for (int f = 0; f < p.F; ++f)
    {
        for (int k = 0; k < p.K - 1; ++k)
            EXPECT_NEAR (out.W[(size_t) f * p.K + k], initial[(size_t) f * p.K + k], 1e-6f);
        EXPECT_EQ (out.W[(size_t) f * p.K + p.K - 1], 0.0f);
    }
    for (float h : out.H)
        EXPECT_EQ (h, 0.0f);
}

TEST (Nmf, ScalingTheInputScalesTheActivations)
{
    const auto p = makeProblem (12, 30, 3, 19);
    auto scaled = p;
    for (auto& v : scaled.V)
        v *= 8.0f;
    // Sparsity 0 because the L1 term does not scale with V; the KL updates scale linearly, so 8·V
    // should give the same W and 8·H within rounding.
    const auto a = run (p, { 70, 0.7f, 15, 0.0f });
    const auto b = run (scaled, { 70, 0.7f, 15, 0.0f });
    for (size_t i = 0; i < a.W.size(); ++i)
        EXPECT_NEAR (b.W[i], a.W[i], 1e-4f);
    for (size_t i = 0; i < a.H.size(); ++i)
        EXPECT_NEAR (b.H[i], 8.0f * a.H[i], 1e-3f * (1.0f + 8.0f * a.H[i]));
}

TEST (Nmf, TemplatesStayUnitNormAndPinnedOnesNearTheirStart)
{
    const auto p = makeProblem (16, 60, 5, 23);
    const auto out = run (p, { 70, 0.7f, 15, 0.02f });
    const auto initial = normalisedColumns (p.W, p.F, p.K);
    for (int k = 0; k < p.K; ++k)
    {
        double norm = 0.0, dot = 0.0;
        for (int f = 0; f < p.F; ++f)
        {
            norm += (double) out.W[(size_t) f * p.K + k] * out.W[(size_t) f * p.K + k];
            dot += (double) out.W[(size_t) f * p.K + k] * initial[(size_t) f * p.K + k];
        }
        EXPECT_NEAR (norm, 1.0, 1e-5);
        if (k < p.K - 1)
            EXPECT_GT (dot, 0.9) << "pinned template " << k << " drifted";
    }
    for (float h : out.H)
        EXPECT_GE (h, 0.0f);
}

// The factorisation written out step by step, one value at a time, in the order the updates
// define; the real one is arranged for speed and must give the same bits.
static void referenceFactorise (const std::vector<float>& V, int F, int T, std::vector<float>& W, int K,
                                std::vector<float>& H, const Nmf::Options& o)
{
    auto at = [K] (int f, int k) { return (size_t) f * K + k; };
    // With moveIntoH, H row k is multiplied by the norm W column k was divided by, leaving W·H
    // unchanged.
    auto normalise = [&] (bool moveIntoH)
    {
        for (int k = 0; k < K; ++k)
        {
            double sum = 0.0;
            for (int f = 0; f < F; ++f)
                sum += (double) W[at (f, k)] * (double) W[at (f, k)];
            const float norm = (float) std::sqrt (std::max (1e-18, sum));
            for (int f = 0; f < F; ++f)
                W[at (f, k)] /= norm;
            if (moveIntoH)
                for (int t = 0; t < T; ++t)
                    H[(size_t) k * T + t] *= norm;
        }
    };
    auto reconstruct = [&] (std::vector<float>& Q)
    {
        for (int f = 0; f < F; ++f)
            for (int t = 0; t < T; ++t)
            {
                float r = 1e-9f;
                for (int k = 0; k < K; ++k)
                    r += W[at (f, k)] * H[(size_t) k * T + t];
                // Q = V / (1e-9 + W·H), the ratio both multiplicative updates use.
                Q[(size_t) f * T + t] = V[(size_t) f * T + t] / r;
            }
    };
    normalise (false);
    // W0 is the normalised start that pinned columns are blended toward.
    const auto W0 = W;
    H.assign ((size_t) K * T, 0.0f);
    for (int k = 0; k < K; ++k)
        for (int t = 0; t < T; ++t)
        {
            float dot = 0.0f;
            for (int f = 0; f < F; ++f)
                dot += W[at (f, k)] * V[(size_t) f * T + t];
            H[(size_t) k * T + t] = std::max (1e-4f, dot) * (k < K - 1 ? 1.0f : 0.3f);
        }
    std::vector<float> Q ((size_t) F * T);
    for (int r = 0; r < o.iterations; ++r)
    {
        reconstruct (Q);
        for (int k = 0; k < K; ++k)
        {
            double columnSum = 0.0;
            for (int f = 0; f < F; ++f)
                columnSum += (double) W[at (f, k)];
            const float D = (float) columnSum + o.sparsity;
            for (int t = 0; t < T; ++t)
            {
                float n = 0.0f;
                for (int f = 0; f < F; ++f)
                    n += W[at (f, k)] * Q[(size_t) f * T + t];
                // H *= (Wᵀ Q) / (column sum of W + sparsity); which sums use float and which use
                // double is part of what must match bitwise.
                H[(size_t) k * T + t] = H[(size_t) k * T + t] * (n / D);
            }
        }
        if (r < o.warmup)
            continue;
        // Q is recomputed because H has just changed.
        reconstruct (Q);
        for (int k = 0; k < K; ++k)
        {
            double S = 0.0;
            for (int t = 0; t < T; ++t)
                S += (double) H[(size_t) k * T + t];
            for (int f = 0; f < F; ++f)
            {
                double num = 0.0;
                for (int t = 0; t < T; ++t)
                    num += (double) Q[(size_t) f * T + t] * (double) H[(size_t) k * T + t];
                // W *= (Q Hᵀ) / row sum of H; the 1e-9 floor covers a row of H that is all zero.
                W[at (f, k)] *= (float) (num / std::max (1e-9, S));
            }
        }
        normalise (true);
        for (int f = 0; f < F; ++f)
            for (int k = 0; k < K - 1; ++k)
                W[at (f, k)] = o.templateBlend * W0[at (f, k)] + (1.0f - o.templateBlend) * W[at (f, k)];
        // Normalised again because a blend of two unit columns is generally shorter than unit.
        normalise (true);
    }
}

TEST (Nmf, MatchesTheUpdatesWrittenOutStepByStep)
{
    const auto p = makeProblem (20, 300, 6, 31);
    const Nmf::Options options { 24, 0.7f, 6, 0.02f };
    auto expectedW = p.W;
    std::vector<float> expectedH;
    referenceFactorise (p.V, p.F, p.T, expectedW, p.K, expectedH, options);
    const auto out = run (p, options);
    // Exact vector equality, so any change in summation order or precision in factorise shows
    // here.
    EXPECT_EQ (out.W, expectedW);
    EXPECT_EQ (out.H, expectedH);
}

TEST (Nmf, CancelQueryStopsTheIterations)
{
    const auto p = makeProblem (10, 20, 3, 29);
    int polls = 0;
    std::vector<float> W = p.W, H;
    // The query counts its polls and asks to stop on the third.
    Nmf::factorise (p.V, p.F, p.T, W, p.K, H, { 70, 0.7f, 15, 0.02f }, [&polls] { return ++polls >= 3; });
    EXPECT_EQ (polls, 3);
    const auto two = run (p, { 2, 0.7f, 15, 0.02f });
    // Matching a two-iteration run fits one poll before each iteration, with the third poll
    // cancelling before iteration three.
    EXPECT_EQ (H, two.H);
}

TEST (Nmf, BandMapOfAFullSpectrum)
{
    const Nmf::BandMap map (1025);
    // 1025 bins: bins 0–39 get a band each, then wider bands, the last spanning 974–1024.
    EXPECT_EQ (map.bands, 78);
    EXPECT_EQ (map.bins, 1025);
    ASSERT_EQ (map.firstBin.size(), (size_t) 78);
    ASSERT_EQ (map.bandOfBin.size(), (size_t) 1025);
    for (int b = 0; b < 40; ++b)
        EXPECT_TRUE (map.firstBin[(size_t) b] == b && map.lastBin[(size_t) b] == b);
    EXPECT_EQ (map.firstBin[40], 40);
    EXPECT_EQ (map.lastBin[40], 43);
    EXPECT_EQ (map.firstBin[41], 44);
    EXPECT_EQ (map.lastBin[41], 47);
    EXPECT_EQ (map.firstBin[77], 974);
    EXPECT_EQ (map.lastBin[77], 1024);
    for (int b = 0; b < map.bands; ++b)
    {
        if (b > 0)
            EXPECT_EQ (map.firstBin[(size_t) b], map.lastBin[(size_t) b - 1] + 1);
        // Bands are contiguous, and bandOfBin inverts the first/last ranges.
        for (int q = map.firstBin[(size_t) b]; q <= map.lastBin[(size_t) b]; ++q)
            EXPECT_EQ (map.bandOfBin[(size_t) q], b);
    }
}

TEST (Nmf, BandMapOfShortSpectra)
{
    EXPECT_EQ (Nmf::BandMap (1).bands, 1);
    EXPECT_EQ (Nmf::BandMap (40).bands, 40);
    const Nmf::BandMap map (42); // the band starting at 40 is cut at the end
    EXPECT_EQ (map.bands, 41);
    // Band 40 would span 40–43 as in the full map but ends at bin 41, the last one.
    EXPECT_EQ (map.lastBin.back(), 41);
    EXPECT_EQ (Nmf::BandMap (0).bands, 0);
}
