#pragma once

// Spreading independent pieces of work over the cores. Results never depend on the number of
// threads: every piece writes only its own outputs.
//
// All of it runs on the thread that asks for it and one process-wide pool of helper threads, made
// on first use and kept below normal priority. Helpers are two fewer than the cores the process
// may use, so the asking thread and the pool together leave one core to the host, however deeply
// the work nests; under an address-space limit, only as many as leave the process room to map more.
// Every piece runs with denormals flushed to zero, whichever thread runs it: decaying filter states
// and synthesised tails fall into that range, where some processors are many times slower, and a
// piece must give the same result on every thread.
// A thread that waits for pieces runs the ones not yet started itself, so work never waits for a
// free helper and nested work cannot deadlock.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Parallel
{
    // Cores this process may run on (its CPU affinity where the system has one), at least 1.
    int coreCount();

    // Helper threads the pool makes where memory allows: max (0, coreCount() - 2).
    int helperCount();

    // The name of every analysis thread: the pool's helpers and the threads that run an analysis.
    inline constexpr const char* kThreadName = "tolvo-analysis";

    // Names the calling thread as an analysis thread, lowers it below normal priority and flushes
    // its denormals to zero, for the rest of its life. The pool's helpers do this themselves; a
    // thread made to run an analysis calls it first.
    void becomeAnalysisThread();

    // Pieces 0..count-1 of one job, offered to the pool's free helpers as soon as it is made (to
    // at most maxThreads - 1 of them when maxThreads is above 0). A thread that waits for a piece
    // runs pieces not yet started itself until that piece is done. After a piece throws, pieces
    // not yet started are skipped.
    class Batch
    {
    public:
        Batch() = default;
        Batch (int count, std::function<void (int)> job, int maxThreads = 0);
        Batch (Batch&&) noexcept;
        Batch& operator= (Batch&&) noexcept;
        Batch (const Batch&) = delete;
        Batch& operator= (const Batch&) = delete;

        // Skips the pieces not yet started and waits for those that are; drops an exception.
        ~Batch();

        // Returns once `piece` has run (or has been skipped after an exception).
        void waitFor (int piece);

        // Returns once every piece has run; rethrows the first exception a piece threw.
        void wait();

        struct State;

    private:
        void abandon() noexcept;

        std::shared_ptr<State> state;
    };

    // Runs job(i) for i in [0, count) on the calling thread and the pool's free helpers, on at
    // most maxThreads threads together when that is above 0. Returns when all pieces are done and
    // rethrows the first exception a piece threw.
    void forEach (int count, const std::function<void (int)>& job, int maxThreads = 0);

    // A value computed beside the calling thread: by a free helper, or by get() when none has
    // started it by then. Dropped unread, it is not computed at all unless a helper already began.
    template <typename T>
    class Future
    {
    public:
        Future() = default;

        template <typename Fn>
        explicit Future (Fn&& fn)
            : value (std::make_shared<std::optional<T>>())
        {
            auto task = std::make_shared<std::decay_t<Fn>> (std::forward<Fn> (fn));
            batch = Batch (1, [result = value, task] (int) { result->emplace ((*task)()); }, 2);
        }

        bool valid() const noexcept { return value != nullptr; }

        // Once only; rethrows what the computation threw.
        T get()
        {
            batch.wait();
            auto result = std::move (value);
            return std::move (**result);
        }

    private:
        std::shared_ptr<std::optional<T>> value;
        Batch batch;
    };

    template <typename Fn>
    auto async (Fn&& fn)
    {
        return Future<std::invoke_result_t<std::decay_t<Fn>&>> (std::forward<Fn> (fn));
    }
}
