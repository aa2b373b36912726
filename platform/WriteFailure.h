// The first failed write of the process, kept so the program can tell the user its cause once
// (a full disk, a read-only file system, a missing permission) with the file it concerns,
// where a caller only learns that a save failed. Thread-safe.
#pragma once

#include <string>

namespace platform {

// For platform code: remembers that writing `hostPath` failed with `error`, when `error` says
// something about the disk or the rights (ENOSPC, EDQUOT, EROFS, EACCES, EPERM, EIO, EFBIG,
// ENOTDIR, and ELOOP for a symbolic link where the program makes its own file) and no failure is
// remembered yet.
void NoteWriteFailure(const std::string& hostPath, int error);
// The failure remembered, once: true with its host path and errno the first time; false when
// there is none or it was taken (later failures are not remembered then: the cause is told
// once per process).
bool TakeWriteFailure(std::string* hostPath, int* error);

}  // namespace platform
