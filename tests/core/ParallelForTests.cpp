#include "analysis/MemoryHeadroom.h"
#include "analysis/ParallelFor.h"
#include "support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// Pieces that stay busy for a moment and record how many run at once and on which threads.
struct Census
{
    void piece()
    {
        const int now = ++running;
        {
            const std::lock_guard<std::mutex> guard (lock);
            most = std::max (most, now);
            threads.insert (std::this_thread::get_id());
        }
        std::this_thread::sleep_for (std::chrono::microseconds (300));
        --running;
    }

    std::atomic<int> running { 0 };
    std::mutex lock;
    int most = 0;
    std::set<std::thread::id> threads;
};
} // namespace

// Work nested three deep (16 x 8 x 4 pieces) runs every piece once, on the caller and the pool
// alone: never more threads than the pool's helpers and the caller.
TEST (Parallel, NestedWorkRunsEveryPieceOnceOnTheBoundedPool)
{
    EXPECT_EQ (Parallel::helperCount(), std::max (0, Parallel::coreCount() - 2));

    Census census;
    std::vector<std::atomic<int>> runs (16 * 8 * 4);
    Parallel::forEach (16, [&] (int a)
    {
        Parallel::forEach (8, [&] (int b)
        {
            Parallel::forEach (4, [&] (int c)
            {
                census.piece();
                ++runs[(size_t) ((a * 8 + b) * 4 + c)];
            });
        });
    });

    for (const auto& r : runs)
        ASSERT_EQ (r.load(), 1);
    EXPECT_LE ((int) census.threads.size(), Parallel::helperCount() + 1);
    EXPECT_LE (census.most, Parallel::helperCount() + 1);
}

TEST (Parallel, MaxThreadsBoundsThePiecesInWork)
{
    for (int maxThreads : { 1, 2, 3 })
    {
        SCOPED_TRACE (maxThreads);
        Census census;
        Parallel::forEach (24, [&] (int) { census.piece(); }, maxThreads);
        EXPECT_LE (census.most, maxThreads);
        if (maxThreads == 1)
            EXPECT_EQ (census.threads, std::set<std::thread::id> { std::this_thread::get_id() });
    }
}

// The first exception comes back to the caller; pieces not started by then are skipped.
TEST (Parallel, AnExceptionStopsTheRestAndReachesTheCaller)
{
    std::atomic<int> ran { 0 };
    EXPECT_THROW (Parallel::forEach (10000, [&] (int i)
    {
        ++ran;
        if (i == 3)
            throw std::runtime_error ("piece 3");
    }, 1), std::runtime_error);
    EXPECT_EQ (ran.load(), 4); // on one thread: pieces 0 to 3, then nothing

    // The pool is still usable afterwards.
    std::atomic<int> after { 0 };
    Parallel::forEach (100, [&] (int) { ++after; });
    EXPECT_EQ (after.load(), 100);
}

// A caller can wait for pieces one by one, in order, doing its own work in between: each piece it
// waits for has run when the wait returns, whether a helper or the caller itself ran it.
TEST (Parallel, BatchWaitsForOnePieceAtATime)
{
    std::vector<std::atomic<bool>> done (12);
    Parallel::Batch batch (12, [&] (int i)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (200));
        done[(size_t) i] = true;
    }, 3);

    for (int i = 0; i < 12; ++i)
    {
        batch.waitFor (i);
        EXPECT_TRUE (done[(size_t) i].load()) << i;
    }
    batch.wait();
    for (const auto& d : done)
        EXPECT_TRUE (d.load());
}

TEST (Parallel, FutureGivesItsValueAndAnUnreadOneIsSafeToDrop)
{
    auto square = Parallel::async ([] { return std::vector<int> { 1, 4, 9 }; });
    auto unread = Parallel::async ([] { return 42; });
    EXPECT_TRUE (square.valid());
    EXPECT_EQ (square.get(), (std::vector<int> { 1, 4, 9 }));

    unread = {}; // dropped before anyone read it
    EXPECT_FALSE (unread.valid());

    auto failing = Parallel::async ([]() -> int { throw std::runtime_error ("no value"); });
    EXPECT_THROW (failing.get(), std::runtime_error);
}

// Under an address-space limit the pool makes no helper whose stack would leave the process less than
// it keeps for others; the helpers that did not fit are made once there is room. Run in a process of
// its own (as CTest runs each test), so that the pool is made here.
TEST (Parallel, HelpersThatWouldLeaveNoRoomAreMadeOnceThereIsRoom)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's runtime maps memory of its own under an address-space limit";
    if (Parallel::helperCount() == 0)
        GTEST_SKIP() << "no helpers on " << Parallel::coreCount() << " cores";

    const auto busyPieces = [] (Census& census) { Parallel::forEach (64, [&census] (int) { census.piece(); }); };

    Census limited;
    {
        AddressSpaceLimit limit (MemoryHeadroom::kLeftToOthers + (std::size_t { 4 } << 20));
        ASSERT_TRUE (limit.isApplied());
        busyPieces (limited);
        EXPECT_TRUE (MemoryHeadroom::hasRoomFor (MemoryHeadroom::kLeftToOthers));
    }
    EXPECT_EQ (limited.threads.size(), 1u);

    Census free;
    busyPieces (free);
    EXPECT_GT (free.threads.size(), 1u);
}

