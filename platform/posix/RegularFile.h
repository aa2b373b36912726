// Opening a file that must be a regular file, over POSIX, for the platform layer's own code.
// The open never waits (O_NONBLOCK, so a FIFO or a device named like a file cannot hang it)
// and what was opened is checked on the descriptor itself, so a name swapped for something
// else after a listing is refused too.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// open(2) of `hostPath` with `flags` (O_CLOEXEC added; O_TRUNC applied only once the file is
// known to be regular); the descriptor, blocking again, of a regular file, and in `status` when
// given the fstat that checked it (its size 0 after a truncation, its times as they were before).
// -1 with errno set
// otherwise: EISDIR for a folder, EINVAL for a FIFO, device or socket.
int OpenRegularFile(const char* hostPath, int flags, mode_t mode, struct stat* status = nullptr);

// Creates `hostPath` anew with `flags` (O_CREAT, O_EXCL and O_NOFOLLOW added), never through a
// link: a regular file left at the name (by a run that stopped) is removed first. The descriptor
// as OpenRegularFile gives it; -1 with errno set otherwise: ELOOP when a symbolic link is at the
// name (left as it is), EEXIST for anything else there that is not a regular file.
int CreateFreshFile(const char* hostPath, int flags, mode_t mode, struct stat* status = nullptr);

}  // namespace platform
