// File streams and file operations on library paths (see Paths.h). Every call the engine makes
// to the file system goes through here, so tests can make a call fail (see FaultInjection.h).
// Thread-safe as the C library's streams are. Null streams or paths are refused (false, null,
// 0 or -1). A failed flush, sync or close loses what the stream still held unwritten, as a
// failed device write does, so the caller never counts on a later retry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

struct FileStatus {
  int64_t size = 0;          // bytes
  int64_t modifiedTime = 0;  // seconds since 1 January 1970
  bool isDirectory = false;
  bool isRegular = false;  // a regular file (not a folder, FIFO, device or socket)
  uint64_t device = 0;     // with `inode`, what the file or folder is, whatever its name
  uint64_t inode = 0;
};

// fopen of the host path (close-on-exec). Only a regular file opens: the open never waits on a
// FIFO or device, and a folder (EISDIR), FIFO, device or socket (EINVAL) is refused, checked on
// the open file itself. Null when it cannot be opened; an unmapped drive fails with ENOENT. A name
// matching an existing one without regard to case opens that file. Two letters of the mode are the
// platform's own, for the files the program makes and owns: with 'n' a symbolic link at the name
// is not followed (ELOOP); with 'x' ("w+bx") the file is created anew, never through a link: a
// regular file left at the name is removed first, a symbolic link there is refused (ELOOP) and
// left as it is.
FILE* OpenFile(const char* path, const char* mode);
// OpenFile that also fills `status` from the status that checked the opened file (its size 0
// after a truncation the mode asks for), so the caller need not look at the file again. `status`
// is untouched when the open fails.
FILE* OpenFile(const char* path, const char* mode, FileStatus* status);
// fclose; false when the close (and so the final write) failed. The stream is released either
// way.
bool CloseFile(FILE* file);
// Reads up to `size` bytes; answers the number read (fewer at the end of the file or on error).
size_t ReadBytes(FILE* file, void* buffer, size_t size);
// Writes all `size` bytes; false on a short or failed write.
bool WriteBytes(FILE* file, const void* buffer, size_t size);
// Positions the stream at `offset` from the start; false on failure.
bool SeekFile(FILE* file, int64_t offset);
// The stream's position, or -1.
int64_t TellFile(FILE* file);
// Writes all `size` bytes at `offset` with one positional write of the system, beside the
// stream's buffer: what the stream had buffered is written out first and its buffered reads are
// dropped, so later reads see the new bytes. A process that dies at this step leaves none of the
// bytes written or all of them. False on a failed or short write (the first part of a short
// write may be in the file) or when the buffered bytes could not be written out. Counted as one
// write step.
bool WriteAt(FILE* file, int64_t offset, const void* buffer, size_t size);
// Advice before a small write at [offset, offset + size) that is synced on its own: the clean
// pages the system caches of the file around it (the aligned 2 MiB) are dropped, so the write
// dirties, and its sync writes, only the pages it touches. (A file read in large blocks is cached
// in large pages, up to 2 MiB each; a write into one marks all of it, and the sync writes it
// whole.) Pages not yet written stay; when the system ignores the advice, only bytes are lost.
void DropCachedPagesAround(FILE* file, int64_t offset, size_t size);
// Reads up to `size` bytes at `offset` with one positional read of the system, beside the
// stream's buffer (written out first, its buffered reads dropped). Answers the number of bytes
// read: fewer at the end of the file or on a failure. The stream's own position is unspecified
// afterwards: seek before its next buffered read.
size_t ReadAt(FILE* file, int64_t offset, void* buffer, size_t size);
// fflush; false on failure.
bool FlushFile(FILE* file);
// Flushes the stream and makes its data durable (fsync); false on failure.
bool SyncFile(FILE* file);
// Copies `length` bytes from `from` at `offset` to the current end of `to` in large blocks
// (copy_file_range where the kernel offers it, else 1 MiB reads and writes). Both streams are
// flushed first; afterwards `to` stands at its new end and `from` where it stood. False on a
// failed or short copy (the source ending early: ENODATA); part of the bytes may be copied.
bool CopyFileRange(FILE* from, int64_t offset, FILE* to, int64_t length);

// Removes a file (not a folder); false when it does not exist or cannot be removed.
bool RemoveFile(const char* path);
// Renames `from` to `to`, replacing `to` atomically when it exists.
bool RenameFile(const char* from, const char* to);
// Makes the folder's entries durable (fsync of the folder holding `path`).
bool SyncFolderOf(const char* path);
// Whether a file or folder exists at `path`.
bool FileExists(const char* path);
// Fills `status` for a file or folder (following links); false (status untouched) when missing.
bool GetFileStatus(const char* path, FileStatus* status);
// True when nothing is at `path`: its status cannot be read because it or a folder on the way is
// missing (or its drive is not mapped). False when something is there, also one that cannot be
// looked at (a folder on the way not searchable).
bool IsMissing(const char* path);
// The status of the file an open stream reads (no second lookup of its path). False on failure.
bool GetOpenFileStatus(FILE* file, FileStatus* status);
// Which file an open stream reads and the state of its contents, to the nanosecond: a derived
// file may stand for it only while all of this is unchanged.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // nanoseconds since 1 January 1970
  int64_t changedNs = 0;   // the status change time, likewise

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && changedNs == other.changedNs;
  }
};
// The identity of the file an open stream reads; false on failure.
bool GetOpenFileIdentity(FILE* file, FileIdentity* identity);
// True when the file open as `file` belongs to the owner of the file open as `reference` and
// nobody else may write it (its group and others have no write permission): the rule for a file
// that stands in for another. False when either status cannot be read.
bool WrittenByOwnerAlone(FILE* file, FILE* reference);
// Takes the write permission of the group and of others from the open file; false on failure.
bool KeepWritesToOwner(FILE* file);

// Creates the folder and its parents; true when it exists afterwards.
bool CreateFolders(const char* path);

}  // namespace platform
