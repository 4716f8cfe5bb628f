#include "plugin/AtomicSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
struct Payload
{
    int value = 0;
    std::vector<float> data;
};

// Records which threads freed payloads.
struct FreeLog
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int count = 0;

    std::shared_ptr<const Payload> make (int value, size_t size = 0)
    {
        return std::shared_ptr<const Payload> (new Payload { value, std::vector<float> (size, 1.0f) },
                                               [this] (const Payload* p) {
                                                   {
                                                       const std::lock_guard<std::mutex> lock (mutex);
                                                       threads.insert (std::this_thread::get_id());
                                                       ++count;
                                                   }
                                                   delete p;
                                               });
    }
};
} // namespace

TEST (AtomicSnapshot, StartsEmptyAndPublishesWhatIsStored)
{
    AtomicSnapshot<Payload> snapshot;
    EXPECT_EQ (snapshot.load(), nullptr);

    auto first = std::make_shared<const Payload> (Payload { 1, {} });
    snapshot.store (first);
    EXPECT_EQ (snapshot.load(), first);

    snapshot.store (nullptr);
    EXPECT_EQ (snapshot.load(), nullptr);
}

TEST (AtomicSnapshot, AReaderDroppingTheLastCopyDoesNotFreeTheObject)
{
    FreeLog log;
    AtomicSnapshot<Payload> snapshot;
    snapshot.store (log.make (1));

    auto heldByReader = snapshot.load();
    snapshot.store (log.make (2));
    EXPECT_EQ (snapshot.retiredCount(), 1u);

    heldByReader.reset(); // the reader's copy was not the last one
    EXPECT_EQ (log.count, 0);

    snapshot.collectRetired();
    EXPECT_EQ (log.count, 1);
    EXPECT_EQ (snapshot.retiredCount(), 0u);
}

TEST (AtomicSnapshot, AnObjectNobodyReadsIsFreedByTheNextStore)
{
    FreeLog log;
    AtomicSnapshot<Payload> snapshot;
    snapshot.store (log.make (1));
    snapshot.store (log.make (2));
    EXPECT_EQ (log.count, 1);
    EXPECT_EQ (snapshot.retiredCount(), 0u);
}

// An object published again after it was replaced, and then replaced again, is still freed once
// nobody holds it.
TEST (AtomicSnapshot, AnObjectPublishedTwiceIsFreedOnce)
{
    FreeLog log;
    AtomicSnapshot<Payload> snapshot;
    auto again = log.make (1);
    snapshot.store (again);
    auto heldByReader = snapshot.load();
    snapshot.store (log.make (2));
    snapshot.store (again);
    snapshot.store (nullptr);

    again.reset();
    heldByReader.reset();
    snapshot.collectRetired();
    EXPECT_EQ (log.count, 2);
    EXPECT_EQ (snapshot.retiredCount(), 0u);
}

// A reader thread loads and drops large snapshots as fast as it can while this thread replaces them:
// every snapshot is freed on this thread and the reader always sees a whole object.
TEST (AtomicSnapshot, AReaderThreadNeverFreesASnapshot)
{
    FreeLog log;
    {
        AtomicSnapshot<Payload> snapshot;
        snapshot.store (log.make (0, 1 << 16));

        std::atomic<bool> stop { false };
        std::atomic<int> torn { 0 };
        std::atomic<int> loads { 0 };
        std::thread reader ([&] {
            while (! stop.load())
            {
                if (auto p = snapshot.load())
                {
                    ++loads;
                    if (p->data.size() != (size_t) (1 << 16) || p->data.back() != 1.0f)
                        ++torn;
                }
            }
        });

        // The replacing starts only once the reader is running, so the two really overlap.
        while (loads.load() == 0)
            std::this_thread::yield();

        for (int i = 1; i <= 400; ++i)
        {
            snapshot.store (log.make (i, 1 << 16));
            snapshot.collectRetired();
        }

        stop = true;
        reader.join();
        EXPECT_EQ (torn.load(), 0);
    }

    EXPECT_EQ (log.count, 401);
    ASSERT_EQ (log.threads.size(), 1u);
    EXPECT_EQ (*log.threads.begin(), std::this_thread::get_id());
}
