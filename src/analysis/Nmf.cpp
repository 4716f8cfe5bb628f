/*
 * Factorises a non-negative band-by-frame matrix V into templates W and activations H with
 * multiplicative generalised-KL updates, and builds the grouping of bins into bands. factorise
 * normalises the given templates, keeps a copy and seeds H by projecting V onto them. Each
 * iteration then recomputes the ratio V / (W.H) and updates H. After the warm-up it also updates
 * W, moves the column norms into H and blends all columns but the last back towards the copy. R,
 * Q, N and numerators are scratch buffers, allocated once and overwritten on every pass.
 */
#include "analysis/Nmf.h"

#include <algorithm>
#include <cmath>

namespace Nmf
{
namespace
{
    constexpr float kReconstructionFloor = 1e-9f;

    float columnNorm (const std::vector<float>& W, int F, int K, int k)
    {
        double sum = 0.0;
        for (int f = 0; f < F; ++f)
        {
            const double w = W[(size_t) f * (size_t) K + (size_t) k];
            sum += w * w;
        }
        // Flooring the sum of squares at 1e-18 keeps the norm at 1e-9 or more, so an all-zero
        // column is never divided by zero.
        return (float) std::sqrt (std::max (1e-18, sum));
    }

    // Unit-norm every column of W; the norm moves into row k of H when H is given.
    void normaliseColumns (std::vector<float>& W, int F, int K, float* H, int T)
    {
        for (int k = 0; k < K; ++k)
        {
            const float norm = columnNorm (W, F, K, k);
            for (int f = 0; f < F; ++f)
                W[(size_t) f * (size_t) K + (size_t) k] /= norm;
            // Dividing column k of W and multiplying row k of H by the same norm leaves the
            // product W.H unchanged.
            if (H != nullptr)
            {
                float* row = H + (size_t) k * (size_t) T;
                for (int t = 0; t < T; ++t)
                    row[t] *= norm;
            }
        }
    }

    // R = 1e-9 + W.H (terms added in ascending k), then Q = V / R; Q is stored transposed (T x F)
    // when `transposed` is set, which lets the template update run along contiguous rows.
    void reconstructAndRatio (const std::vector<float>& V, const std::vector<float>& W,
                              const std::vector<float>& H, int F, int T, int K,
                              std::vector<float>& R, std::vector<float>& Q, bool transposed)
    {
        for (int f = 0; f < F; ++f)
        {
            float* r = R.data() + (size_t) f * (size_t) T;
            // Starting every cell at 1e-9 keeps V / R finite where the model predicts nothing.
            std::fill (r, r + T, kReconstructionFloor);
            for (int k = 0; k < K; ++k)
            {
                const float w = W[(size_t) f * (size_t) K + (size_t) k];
                const float* h = H.data() + (size_t) k * (size_t) T;
                for (int t = 0; t < T; ++t)
                    r[t] += w * h[t];
            }
            const float* v = V.data() + (size_t) f * (size_t) T;
            if (transposed)
            {
                for (int t = 0; t < T; ++t)
                    Q[(size_t) t * (size_t) F + (size_t) f] = v[t] / r[t];
            }
            else
            {
                float* q = Q.data() + (size_t) f * (size_t) T;
                for (int t = 0; t < T; ++t)
                    q[t] = v[t] / r[t];
            }
        }
    }

    void updateActivations (const std::vector<float>& W, const std::vector<float>& Q,
                            int F, int T, int K, float sparsity,
                            std::vector<float>& N, std::vector<float>& H)
    {
        for (int k = 0; k < K; ++k)
        {
            float* nRow = N.data() + (size_t) k * (size_t) T;
            std::fill (nRow, nRow + T, 0.0f);
            double columnSum = 0.0;
            for (int f = 0; f < F; ++f)
            {
                const float w = W[(size_t) f * (size_t) K + (size_t) k];
                columnSum += (double) w;
                const float* q = Q.data() + (size_t) f * (size_t) T;
                for (int t = 0; t < T; ++t)
                    nRow[t] += w * q[t];
            }
            // Each H[k][t] is scaled by sum_f W[f][k] Q[f][t] divided by the column sum of W plus
            // sparsity, so a larger sparsity shrinks every activation. An activation at zero stays
            // zero.
            const float denominator = (float) columnSum + sparsity;
            float* hRow = H.data() + (size_t) k * (size_t) T;
            for (int t = 0; t < T; ++t)
                hRow[t] = hRow[t] * (nRow[t] / denominator);
        }
    }

    // W[f][k] *= (sum_t Q[f][t] H[k][t]) / sum_t H[k][t], with Q given transposed (T x F).
    void updateTemplates (const std::vector<float>& QT, const std::vector<float>& H,
                          int F, int T, int K, std::vector<double>& numerators, std::vector<float>& W)
    {
        for (int k = 0; k < K; ++k)
        {
            const float* h = H.data() + (size_t) k * (size_t) T;
            double rowSum = 0.0;
            for (int t = 0; t < T; ++t)
                rowSum += (double) h[t];
            // A row of H summing to zero would divide by zero; the 1e-9 floor keeps the factor
            // finite.
            const double denominator = std::max (1e-9, rowSum);

            std::fill (numerators.begin(), numerators.end(), 0.0);
            double* acc = numerators.data();
            for (int t = 0; t < T; ++t)
            {
                const double ht = (double) h[t];
                const float* q = QT.data() + (size_t) t * (size_t) F;
                for (int f = 0; f < F; ++f)
                    acc[f] += (double) q[f] * ht;
            }
            for (int f = 0; f < F; ++f)
                W[(size_t) f * (size_t) K + (size_t) k] *= (float) (acc[f] / denominator);
        }
    }

    void blendTowardsTemplates (const std::vector<float>& W0, int F, int K, float blend,
                                std::vector<float>& W)
    {
        const float keep = 1.0f - blend;
        for (int f = 0; f < F; ++f)
            for (int k = 0; k < K - 1; ++k)
            {
                const size_t at = (size_t) f * (size_t) K + (size_t) k;
                W[at] = blend * W0[at] + keep * W[at];
            }
    }
}

void factorise (const std::vector<float>& V, int F, int T,
                std::vector<float>& W, int K,
                std::vector<float>& H,
                const Options& options,
                const std::function<bool()>& cancelled)
{
    const size_t cells = (size_t) F * (size_t) T;

    normaliseColumns (W, F, K, nullptr, T);
    // The copy is taken after normalising, so the blend pulls towards unit-norm templates.
    const std::vector<float> W0 = W;

    H.assign ((size_t) K * (size_t) T, 0.0f);
    for (int k = 0; k < K; ++k)
    {
        float* row = H.data() + (size_t) k * (size_t) T;
        for (int f = 0; f < F; ++f)
        {
            const float w = W[(size_t) f * (size_t) K + (size_t) k];
            const float* v = V.data() + (size_t) f * (size_t) T;
            for (int t = 0; t < T; ++t)
                row[t] += w * v[t];
        }
        // The residual row starts at 0.3 of its projection, so the fixed templates claim energy
        // first. The 1e-4 floor keeps every activation positive, because a multiplicative update
        // can never move a zero.
        const float scale = k < K - 1 ? 1.0f : 0.3f;
        for (int t = 0; t < T; ++t)
            row[t] = std::max (1e-4f, row[t]) * scale;
    }

    std::vector<float> R (cells), Q (cells), N ((size_t) K * (size_t) T);
    std::vector<double> numerators ((size_t) F);

    for (int iteration = 0; iteration < options.iterations; ++iteration)
    {
        // This is checked before any update, so a cancelled run leaves W and H as the previous
        // iteration finished them.
        if (cancelled && cancelled())
            return;

        reconstructAndRatio (V, W, H, F, T, K, R, Q, false);
        updateActivations (W, Q, F, T, K, options.sparsity, N, H);

        if (iteration < options.warmup)
            continue;

        // The ratio is recomputed with the new H before the W update. It is stored transposed so
        // that updateTemplates reads Q one frame at a time along contiguous memory.
        reconstructAndRatio (V, W, H, F, T, K, R, Q, true);
        updateTemplates (Q, H, F, T, K, numerators, W);
        normaliseColumns (W, F, K, H.data(), T);
        if (K >= 2)
            blendTowardsTemplates (W0, F, K, options.templateBlend, W);
        // A weighted mix of unit-norm columns is generally not unit-norm, so the columns are
        // normalised again and the norms move into H.
        normaliseColumns (W, F, K, H.data(), T);
    }
}

BandMap::BandMap (int binCount)
    : bins (binCount)
{
    // With binCount 0 or less the loop never runs, and the map has no bands.
    bandOfBin.assign ((size_t) std::max (0, binCount), 0);
    int start = 0;
    while (start < binCount)
    {
        int width = 1;
        if (start >= 40)
            width = std::max (1, (int) std::lround ((double) start * 0.09));
        const int end = std::min (start + width, binCount);
        firstBin.push_back (start);
        lastBin.push_back (end - 1);
        for (int q = start; q < end; ++q)
            bandOfBin[(size_t) q] = bands;
        ++bands;
        start = end;
    }
}
}
