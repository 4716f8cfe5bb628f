// The audio thread's buffer-free stable sort must order exactly like std::stable_sort.
#include "plugin/InPlaceStableSort.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Checks that InPlace::stableSort leaves items in exactly the order std::stable_sort gives, across
// many sizes, key ranges and input shapes. Each Item keeps its original index in order, so any
// swap of equal keys makes the comparison fail.
struct Item
{
    int key;
    int order;
    bool operator== (const Item& o) const { return key == o.key && order == o.order; }
};

TEST (InPlaceStableSort, MatchesTheStandardStableSort)
{
    // The fixed seed gives every run the same inputs, so a failure repeats.
    std::mt19937 rng (7);
    const auto byKey = [] (const Item& a, const Item& b) { return a.key < b.key; };

    // With one key every item compares equal, so only stability decides the result.
    for (int n : { 0, 1, 2, 23, 24, 25, 100, 1000, 4096 })
        for (int keys : { 1, 3, 50, 100000 })
            for (int shape = 0; shape < 3; ++shape)
            {
                std::vector<Item> items;
                for (int i = 0; i < n; ++i)
                {
                    int key = (int) (rng() % (unsigned) keys);
                    if (shape == 1)
                        key = i < n / 2 ? i : i - n / 2;   // two sorted runs, like MIDI then loop triggers
                    if (shape == 2)
                        key = n - i;                       // reversed
                    items.push_back ({ key, i });
                }

                auto expected = items;
                std::stable_sort (expected.begin(), expected.end(), byKey);
                InPlace::stableSort (items.begin(), items.end(), byKey);
                ASSERT_EQ (items, expected) << n << " items, " << keys << " keys, shape " << shape;
            }
}
} // namespace
