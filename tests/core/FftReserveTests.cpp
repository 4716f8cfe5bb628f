// FFTW asserts when an allocation of its own fails, so its allocations fall back on a reserve: the
// reserve's arena, and FFTs planned while the heap refuses FFTW.

#include "analysis/Dsp.h"
#include "analysis/FftReserve.h"
#include "support/RefusedMemalign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

TEST (FftReserve, ArenaHandsOutAlignedBlocksFirstFitAndTakesThemBack)
{
    using Small = FftReserve::Arena<64>; // 4 KB: a block of n bytes takes a header unit and ceil (n / 64)
    auto arena = std::make_unique<Small>();

    void* a = arena->allocate (100);   // 3 units
    void* b = arena->allocate (1);     // 2 units
    void* c = arena->allocate (640);   // 11 units
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_NE (c, nullptr);
    for (void* p : { a, b, c })
    {
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u);
        EXPECT_TRUE (arena->owns (p));
    }
    EXPECT_EQ (arena->bytesInUse(), 16u * 64u);
    EXPECT_EQ (arena->blockBytes (c), 11u * 64u);
    std::fill_n (static_cast<unsigned char*> (c), 640, 0xab); // a block's bytes are its own
    EXPECT_EQ (arena->blockBytes (c), 11u * 64u);

    // Full: the 48 units left take one block of 47 * 64 bytes, and nothing more.
    EXPECT_EQ (arena->allocate (48 * 64), nullptr);
    void* rest = arena->allocate (47 * 64);
    ASSERT_NE (rest, nullptr);
    EXPECT_EQ (arena->allocate (1), nullptr);

    // A freed block is found again by the first request it fits; a larger one does not fit there.
    arena->release (b);
    EXPECT_EQ (arena->allocate (65), nullptr);
    EXPECT_EQ (arena->allocate (64), b);

    int local = 0;
    EXPECT_FALSE (arena->owns (&local));
    EXPECT_EQ (arena->allocate (Small::kBytes + 1), nullptr);

    for (void* p : { a, b, c, rest })
        arena->release (p);
    EXPECT_EQ (arena->bytesInUse(), 0u);
    EXPECT_NE (arena->allocate (63 * 64), nullptr); // all of it again, in one block
}

// With the heap refusing FFTW, transforms are planned in the reserve and compute what transforms
// planned on the heap do; they give the reserve back when they go.
TEST (FftReserve, FftsPlannedWhileTheHeapRefusesComeFromTheReserveAndWork)
{
    for (const int order : { 9, 12, 15 })
    {
        SCOPED_TRACE (order);
        Dsp::RealFft onHeap (order);
        const auto drawsBefore = FftReserve::draws();
        const auto inUseBefore = FftReserve::reserveBytesInUse();
        std::unique_ptr<Dsp::RealFft> inReserve;
        {
            const RefusedMemalign::Scope refusing;
            inReserve = std::make_unique<Dsp::RealFft> (order);
        }
        EXPECT_GT (FftReserve::draws(), drawsBefore);
        const auto inUseWhileHeld = FftReserve::reserveBytesInUse();
        EXPECT_GT (inUseWhileHeld, inUseBefore);

        const int n = onHeap.n, bins = n / 2 + 1;
        std::vector<float> x ((size_t) n), re1 ((size_t) bins), im1 ((size_t) bins), re2 ((size_t) bins),
            im2 ((size_t) bins), back ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) std::sin (0.37 * i) + 0.25f * (float) ((i * 7919) % 13) / 13.0f;

        onHeap.forward (x.data(), re1.data(), im1.data());
        inReserve->forward (x.data(), re2.data(), im2.data());
        EXPECT_EQ (re1, re2);
        EXPECT_EQ (im1, im2);
        inReserve->inverse (re2.data(), im2.data(), back.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (back[(size_t) i], x[(size_t) i], 2e-5f) << "sample " << i;

        // What the transform held comes back; FFTW's planner keeps a few bytes of what it learnt.
        inReserve.reset();
        EXPECT_LT (FftReserve::reserveBytesInUse() - inUseBefore, (inUseWhileHeld - inUseBefore) / 8);
    }
}
