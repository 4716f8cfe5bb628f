#pragma once

// A test binary that links ModeBeforeFchmod.cpp sees the mode a file had just before the program
// changed it with fchmod: for a file just made, the mode it was made with, which another user could
// open it under until then. The C library's fchmod is replaced in that binary; it changes nothing.

#include <sys/types.h>

#include <vector>

namespace ModeBeforeFchmod
{
    // While it lives, each fchmod of the process notes the mode (permission bits) that its file had
    // until then. One at a time.
    class Watch
    {
    public:
        Watch();
        ~Watch();

        const std::vector<mode_t>& modes() const noexcept { return seen; }
        void note (mode_t mode) { seen.push_back (mode); }

        Watch (const Watch&) = delete;
        Watch& operator= (const Watch&) = delete;

    private:
        std::vector<mode_t> seen;
    };
}
