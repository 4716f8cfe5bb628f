#pragma once

// An exclusive flock() on a file, also where the system emulates flock with byte-range locks (NFS):
// there an exclusive lock needs a descriptor open for writing, and one open only for reading gets
// EBADF. Such a descriptor is then replaced by one open for writing. Where the read-only one serves,
// it is kept: no file open for writing keeps its file system from being made read-only.
namespace ExclusiveFileLock
{
    // Takes the lock without waiting through `fd`, the file at `path` open for reading, or else through
    // the same file opened again with openForWriting (O_WRONLY or O_RDWR, and any other flags), which
    // then takes fd's place. Gives 0, or the system's error (EWOULDBLOCK: another holds the lock).
    int tryToTake (int& fd, const char* path, int openForWriting);
}
