#include "analysis/ParallelFor.h"

#include "analysis/MemoryHeadroom.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
 #include <sched.h>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
 #include <cerrno>
#elif defined(__APPLE__)
 #include <pthread.h>
#endif

namespace Parallel
{
struct Batch::State
{
    State (int countToRun, std::function<void (int)> jobToRun)
        : count (countToRun), job (std::move (jobToRun)), done ((size_t) countToRun, false)
    {
    }

    bool exhausted() const noexcept { return next.load() >= count; }

    // Runs one piece not yet started; false when none is left.
    bool runOne()
    {
        const int piece = next.fetch_add (1);
        if (piece >= count)
            return false;

        std::exception_ptr error;
        if (! skipping.load())
        {
            try
            {
                const juce::ScopedNoDenormals noDenormals;
                job (piece);
            }
            catch (...)
            {
                error = std::current_exception();
                skipping = true;
            }
        }

        const std::lock_guard<std::mutex> guard (lock);
        if (error != nullptr && failure == nullptr)
            failure = error;
        done[(size_t) piece] = true;
        ++finished;
        changed.notify_all();
        return true;
    }

    void runAll()
    {
        while (runOne()) {}
    }

    // Helps until `isDone` holds: pieces not yet started first, then waits for the running ones.
    template <typename Condition>
    void helpUntil (Condition isDone)
    {
        for (;;)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (isDone())
                    return;
            }
            if (! runOne())
                break;
        }
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, isDone);
    }

    const int count;
    const std::function<void (int)> job;
    std::atomic<int> next { 0 };
    std::atomic<bool> skipping { false };

    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> done;   // guarded by lock
    int finished = 0;         // guarded by lock
    std::exception_ptr failure;
};

namespace
{
    constexpr int kNiceSteps = 5;   // below normal, not idle: a user waits for the analysis

    // Room for a helper's stack: the default of the platform's threads (8 MB on Linux).
    constexpr std::size_t kHelperStackBytes = std::size_t { 8 } << 20;

    // The helper threads. Made when work is first offered, each only while the process keeps room
    // for the rest of it beside the helper's stack (the ones that did not fit are made at a later
    // offer), and joined when the process (or the plug-in binary) ends; idle helpers sleep.
    class Pool
    {
    public:
        static Pool& instance()
        {
            static Pool pool;
            return pool;
        }

        // Asks up to `helpers` free helpers to work on the batch.
        void offer (const std::shared_ptr<Batch::State>& state, int helpers)
        {
            helpers = std::min (helpers, grow());
            if (helpers <= 0)
                return;
            {
                const std::lock_guard<std::mutex> guard (lock);
                offers.push_back ({ state, helpers });
            }
            if (helpers == 1)
                wake.notify_one();
            else
                wake.notify_all();
        }

        // Forgets a finished batch's offer so that no helper wakes for it.
        void withdraw (const Batch::State* state)
        {
            const std::lock_guard<std::mutex> guard (lock);
            offers.erase (std::remove_if (offers.begin(), offers.end(),
                                          [state] (const Offer& o) { return o.state.get() == state; }),
                          offers.end());
        }

        ~Pool()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
            }
            wake.notify_all();
            const std::lock_guard<std::mutex> guard (growing);
            for (auto& thread : threads)
                thread.join();
        }

    private:
        Pool()
        {
            // The helpers keep FFT plans in thread-local working sets (features, separation, the
            // training corpus), destroyed when a helper ends: at exit, while this pool is destroyed.
            // Destroying a plan takes the FFT engine's own static lock, so one FFT is made before
            // the pool is, which makes that lock outlive it.
            { const juce::dsp::FFT warmUp (1); }

            threads.reserve ((size_t) wanted);
        }

        // Makes the helpers still missing that fit; returns how many there are.
        int grow()
        {
            const std::lock_guard<std::mutex> guard (growing);
            while ((int) threads.size() < wanted
                   && MemoryHeadroom::hasRoomFor (kHelperStackBytes + MemoryHeadroom::kLeftToOthers))
            {
                try
                {
                    threads.emplace_back ([this] { serve(); });
                }
                catch (...)
                {
                    break;   // fewer helpers for now: the asking threads do more themselves
                }
            }
            return (int) threads.size();
        }

        void serve()
        {
            becomeAnalysisThread();
            std::unique_lock<std::mutex> guard (lock);
            for (;;)
            {
                wake.wait (guard, [this] { return stopping || ! offers.empty(); });
                if (offers.empty())
                    return;

                auto& front = offers.front();
                auto state = front.state;
                if (--front.helpers <= 0 || state->exhausted())
                    offers.pop_front();
                if (state->exhausted())
                    continue;

                guard.unlock();
                state->runAll();
                state.reset();
                guard.lock();
            }
        }

        struct Offer
        {
            std::shared_ptr<Batch::State> state;
            int helpers = 0;
        };

        std::mutex lock;
        std::condition_variable wake;
        std::deque<Offer> offers;
        bool stopping = false;

        const int wanted = helperCount();
        std::mutex growing;
        std::vector<std::thread> threads;   // guarded by growing, reserved for all that are wanted
    };
}

int coreCount()
{
   #if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
   #endif
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

int helperCount()
{
    return std::max (0, coreCount() - 2);
}

void becomeAnalysisThread()
{
   #if defined(__linux__)
    // Linux keeps a nice value per thread; five steps below the process's main thread. Lowered before
    // the thread takes its name, so no thread by that name ever runs at full priority.
    const auto self = (id_t) syscall (SYS_gettid);
    errno = 0;
    const int processNice = getpriority (PRIO_PROCESS, (id_t) getpid());
    const int ownNice = errno == 0 ? getpriority (PRIO_PROCESS, self) : 0;
    if (errno == 0 && ownNice < processNice + kNiceSteps)
        setpriority (PRIO_PROCESS, self, std::min (19, processNice + kNiceSteps));
    pthread_setname_np (pthread_self(), kThreadName);
   #elif defined(__APPLE__)
    pthread_setname_np (kThreadName);
    pthread_set_qos_class_self_np (QOS_CLASS_UTILITY, 0);
   #endif
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
}

//==============================================================================================
Batch::Batch (int count, std::function<void (int)> job, int maxThreads)
{
    if (count <= 0)
        return;
    state = std::make_shared<State> (count, std::move (job));
    const int helpers = maxThreads > 0 ? std::min (count, maxThreads - 1) : count;
    Pool::instance().offer (state, helpers);
}

Batch::Batch (Batch&& other) noexcept : state (std::move (other.state)) {}

Batch& Batch::operator= (Batch&& other) noexcept
{
    if (this != &other)
    {
        abandon();
        state = std::move (other.state);
    }
    return *this;
}

Batch::~Batch()
{
    abandon();
}

void Batch::abandon() noexcept
{
    if (state == nullptr)
        return;
    state->skipping = true;
    state->helpUntil ([s = state.get()] { return s->finished == s->count; });
    Pool::instance().withdraw (state.get());
    state.reset();
}

void Batch::waitFor (int piece)
{
    if (state == nullptr || piece < 0 || piece >= state->count)
        return;
    state->helpUntil ([s = state.get(), piece] { return (bool) s->done[(size_t) piece]; });
}

void Batch::wait()
{
    if (state == nullptr)
        return;
    state->helpUntil ([s = state.get()] { return s->finished == s->count; });
    Pool::instance().withdraw (state.get());
    const auto failure = state->failure;
    state.reset();
    if (failure != nullptr)
        std::rethrow_exception (failure);
}

void forEach (int count, const std::function<void (int)>& job, int maxThreads)
{
    Batch (count, job, maxThreads).wait();
}
}
