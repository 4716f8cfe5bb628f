#pragma once

#include <algorithm>

// A stable sort that needs no temporary buffer, for the audio thread: std::stable_sort asks the
// heap for one. Insertion sort for short runs, then merges by rotation (O(n log^2 n) moves at
// worst). Already ordered input, the usual case for a block's triggers, costs one comparison per
// merge.
namespace InPlace
{
    template <typename It, typename Less>
    void mergeRuns (It first, It middle, It last, Less less)
    {
        const auto len1 = middle - first;
        const auto len2 = last - middle;
        if (len1 == 0 || len2 == 0 || ! less (*middle, *(middle - 1)))
            return;

        if (len1 + len2 == 2)
        {
            std::iter_swap (first, middle);
            return;
        }

        It cut1, cut2;
        if (len1 > len2)
        {
            cut1 = first + len1 / 2;
            cut2 = std::lower_bound (middle, last, *cut1, less);
        }
        else
        {
            cut2 = middle + len2 / 2;
            cut1 = std::upper_bound (first, middle, *cut2, less);
        }

        const It newMiddle = std::rotate (cut1, middle, cut2);
        mergeRuns (first, cut1, newMiddle, less);
        mergeRuns (newMiddle, cut2, last, less);
    }

    template <typename It, typename Less>
    void stableSort (It first, It last, Less less)
    {
        const auto n = last - first;
        if (n < 24)
        {
            for (It i = first + (n > 0 ? 1 : 0); i < last; ++i)
                for (It j = i; j > first && less (*j, *(j - 1)); --j)
                    std::iter_swap (j, j - 1);
            return;
        }

        const It middle = first + n / 2;
        stableSort (first, middle, less);
        stableSort (middle, last, less);
        mergeRuns (first, middle, last, less);
    }
}
