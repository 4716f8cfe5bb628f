#include "analysis/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Parallel
{
void forEach (int count, const std::function<void (int)>& job, int maxThreads)
{
    if (count <= 0)
        return;
    int threads = std::min (count, (int) std::max (1u, std::thread::hardware_concurrency()));
    if (maxThreads > 0)
        threads = std::min (threads, maxThreads);

    std::atomic<int> next { 0 };
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&]
    {
        for (int i = next++; i < count; i = next++)
        {
            try
            {
                job (i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock (failureLock);
                if (! failure)
                    failure = std::current_exception();
                next = count;
            }
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve ((size_t) threads - 1);
    for (int t = 1; t < threads; ++t)
    {
        try
        {
            helpers.emplace_back (work);
        }
        catch (...)
        {
            break;   // fewer threads: the calling thread picks up the rest
        }
    }
    work();
    for (auto& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception (failure);
}
}
