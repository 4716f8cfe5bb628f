#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Non-negative matrix factorisation for the separation stage, and the grouping of STFT bins
// into the bands it works on.
namespace Nmf
{
    struct Options
    {
        int32_t iterations;
        float templateBlend; // weight of the templates passed in, blended back after each W update
        int32_t warmup;      // W stays fixed in iterations 0 .. warmup - 1
        float sparsity;      // added to the denominator of the H update
    };

    // V (F x T) ~= W (F x K) . H (K x T), all row-major. The columns of W arrive as templates;
    // all but the last (the free residual) are pulled back towards them after every update, and
    // every column is kept at unit L2 norm with the norm moved into H. Generalised KL updates.
    // `cancelled`, when given, is polled once per iteration; when it answers true the call
    // returns at once, leaving W and H as they stand (the caller discards them).
    void factorise (const std::vector<float>& V, int F, int T,
                    std::vector<float>& W, int K,
                    std::vector<float>& H,
                    const Options& options,
                    const std::function<bool()>& cancelled = {});

    // Bins grouped into bands: single bins up to bin 39, then bands about 9 % wide.
    struct BandMap
    {
        explicit BandMap (int bins);

        int32_t bands = 0;
        int32_t bins = 0;
        std::vector<int> firstBin;
        std::vector<int> lastBin;   // inclusive
        std::vector<int> bandOfBin; // `bins` entries
    };
}
