#pragma once

// Out of memory on demand: for the life of the object the process may map only what it maps now
// plus some headroom, so a larger allocation fails as it does when memory runs out.
//
// The sanitizers' runtimes end the process on a failed `new` instead of throwing, and AddressSanitizer
// reports a failed malloc too unless it is told otherwise: tests that need a failed allocation skip
// under a sanitizer unless the sanitizer pass runs them on their own (scripts/test-sanitizers.sh).

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TOLVO_TESTS_UNDER_SANITIZER 1
#else
 #define TOLVO_TESTS_UNDER_SANITIZER 0
#endif

class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit (rlim_t headroomBytes)
    {
        long pages = 0;
        {
            std::ifstream statm ("/proc/self/statm");
            statm >> pages;
        }
        getrlimit (RLIMIT_AS, &previous);
        rlimit tight = previous;
        tight.rlim_cur = (rlim_t) pages * (rlim_t) getpagesize() + headroomBytes;
        applied = pages > 0 && setrlimit (RLIMIT_AS, &tight) == 0;
    }

    ~AddressSpaceLimit() { lift(); }

    void lift()
    {
        if (applied)
            setrlimit (RLIMIT_AS, &previous);
        applied = false;
    }

    bool isApplied() const { return applied; }

private:
    rlimit previous {};
    bool applied = false;
};
