// File streams and file operations on library paths (see Paths.h). Every call the engine makes
// to the file system goes through here, so tests can make a call fail (see FaultInjection.h).
// Thread-safe as the C library's streams are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

struct FileStatus {
  int64_t size = 0;          // bytes
  int64_t modifiedTime = 0;  // seconds since 1 January 1970
  bool isDirectory = false;
};

// fopen of the host path. Null when it cannot be opened.
FILE* OpenFile(const char* path, const char* mode);
// fclose; false when the close (and so the final write) failed.
bool CloseFile(FILE* file);
// Reads up to `size` bytes; answers the number read.
size_t ReadBytes(FILE* file, void* buffer, size_t size);
// Writes all `size` bytes; false on a short or failed write.
bool WriteBytes(FILE* file, const void* buffer, size_t size);
// Positions the stream at `offset` from the start; false on failure.
bool SeekFile(FILE* file, int64_t offset);
int64_t TellFile(FILE* file);
// fflush; false on failure.
bool FlushFile(FILE* file);
// Flushes the stream and makes its data durable (fsync); false on failure.
bool SyncFile(FILE* file);
// Copies `length` bytes from `from` at `offset` to the current end of `to` in large blocks
// (copy_file_range where the kernel offers it). Both streams are flushed first. False on a
// failed or short copy.
bool CopyFileRange(FILE* from, int64_t offset, FILE* to, int64_t length);

bool RemoveFile(const char* path);
// Renames `from` to `to`, replacing `to` atomically when it exists.
bool RenameFile(const char* from, const char* to);
// Makes the folder's entries durable (fsync of the folder holding `path`).
bool SyncFolderOf(const char* path);
bool FileExists(const char* path);
bool GetFileStatus(const char* path, FileStatus* status);
// Creates the folder and its parents; true when it exists afterwards.
bool CreateFolders(const char* path);

}  // namespace platform
