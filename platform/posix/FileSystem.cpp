// File streams and file operations over POSIX and the C library. Every path goes through
// HostPath; every step that changes the disk is counted by the fault injection first, so a
// test can make it fail or end the process there.

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "platform/WriteFailure.h"
#include "platform/posix/PowerCut.h"
#include "platform/posix/RegularFile.h"

namespace platform {
namespace {

constexpr size_t kCopyBlock = size_t{1} << 20;          // bytes per read/write of the copy loop
// A longer range takes several calls: 2.5 GiB is asked for as 1 GiB, 1 GiB and 0.5 GiB when each
// call copies all it was asked to. CopyBytes advances by the count really copied, so a shorter
// answer just adds a round.
constexpr int64_t kKernelCopyChunk = int64_t{1} << 30;  // bytes per copy_file_range call

// The host path of `path`, or empty with errno ENOENT (also for a null path).
std::string HostOf(const char* path) {
  std::string host = path == nullptr ? std::string() : HostPath(path);
  if (host.empty()) {
    errno = ENOENT;
  }
  return host;
}

// Close, flush and sync hand this answer to TakeFileStep, since those steps put bytes on the disk
// only when the stream's output buffer holds some.
bool HoldsUnwrittenData(FILE* file) { return __fpending(file) > 0; }

// Remembers why writing through `file` failed (errno kept); answers false for the caller.
bool WriteFailed(FILE* file) {
  const int error = errno;
  NoteWriteFailure(StreamHostPath(file), error);
  errno = error;
  return false;
}

// Takes the host path itself, for steps that have no stream to ask: after a close the FILE is
// gone, and a rename or folder sync never had one.
bool PathWriteFailed(const std::string& host) {
  const int error = errno;
  NoteWriteFailure(host, error);
  errno = error;
  return false;
}

// As PathWriteFailed for a library path (its lookup keeps errno).
bool LibraryPathWriteFailed(const char* path) {
  const int error = errno;
  const std::string host = path == nullptr ? std::string() : HostPath(path);
  errno = error;
  return PathWriteFailed(host);
}

// A failed step that would have written the stream's buffer loses that buffer, as a failed
// device write does; the caller cannot count on it reaching the disk later.
bool FailStream(FILE* file) {
  // __fpurge drops the pending bytes without writing them, so a later fclose or fflush of this
  // stream cannot bring them to the disk after the step was reported as failed.
  const int error = errno;
  __fpurge(file);
  errno = error;
  return false;
}

// Errors that mean copy_file_range does not serve this pair of files, not that the copy itself is
// lost. EXDEV stands for two file systems, EBADF also for an output opened for appending. Any
// other error, such as ENOSPC, ends the copy.
bool CanCopyThroughBuffer(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
         error == EBADF || error == ETXTBSY;
}

// Copies one block through memory; answers the bytes written, 0 at the end of the source, -1
// on failure.
ssize_t CopyBlock(int in, off_t inOffset, int out, off_t outOffset, size_t size,
                  std::vector<char>& buffer) {
  // The first call allocates the block and later ones find it at full size, so a copy that stays
  // with the kernel never pays for the memory.
  buffer.resize(kCopyBlock);
  const ssize_t got = pread(in, buffer.data(), std::min(size, buffer.size()), inOffset);
  if (got <= 0) {
    return got;
  }
  ssize_t done = 0;
  // pwrite may take fewer bytes than offered, so the rest is offered again at the advanced offset.
  // An interrupted write counts as 0 bytes and is repeated here, because answering -1 with EINTR
  // would make CopyBytes read the block again.
  while (done < got) {
    const ssize_t put = pwrite(out, buffer.data() + done, got - done, outOffset + done);
    if (put < 0 && errno != EINTR) {
      return -1;
    }
    done += put < 0 ? 0 : put;
  }
  return done;
}

// Copies `length` bytes between the descriptors at the given offsets, with copy_file_range
// while the kernel accepts it and through a buffer otherwise. False on failure or when the
// source ends early (errno ENODATA).
bool CopyBytes(int in, off_t inOffset, int out, off_t outOffset, int64_t length) {
  // Once the kernel has refused, the rest goes through the buffer. A refusal moves neither offset,
  // so the buffered copy goes on exactly where the kernel stopped, even after some chunks were
  // copied.
  bool kernel = true;
  std::vector<char> buffer;
  while (length > 0) {
    ssize_t copied;
    if (kernel) {
      // copy_file_range advances the offsets it is given. Handing it copies leaves the real ones
      // to be moved in one place below, for both ways of copying, and the file positions of the
      // descriptors stay untouched.
      loff_t from = inOffset;
      loff_t to = outOffset;
      copied = copy_file_range(in, &from, out, &to, std::min(length, kKernelCopyChunk), 0);
      if (copied < 0 && CanCopyThroughBuffer(errno)) {
        kernel = false;
        continue;
      }
    } else {
      copied = CopyBlock(in, inOffset, out, outOffset, static_cast<size_t>(length), buffer);
    }
    if (copied < 0 && errno == EINTR) {
      continue;
    }
    if (copied <= 0) {
      // Bytes are still wanted but the source has none left. No call failed, so errno is set here;
      // otherwise the caller would report a stale reason.
      if (copied == 0) {
        errno = ENODATA;
      }
      return false;
    }
    inOffset += copied;
    outOffset += copied;
    length -= copied;
  }
  return true;
}

// The open(2) flags of an fopen mode ("r", "w+b", "a", ...; 'n' adds O_NOFOLLOW, 'x' asks for
// CreateFreshFile); false for a mode it does not know.
bool OpenFlags(const char* mode, int* flags) {
  // The first letter chooses the access and the others count wherever they stand: "w+b" gives
  // O_RDWR, O_CREAT and O_TRUNC, with the 'b' ignored. An empty mode falls to the default case and
  // is refused.
  const bool update = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      *flags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return false;
  }
  if (std::strchr(mode, 'n') != nullptr) *flags |= O_NOFOLLOW;
  return true;
}

}  // namespace

// Opens a descriptor with the flags of the mode and wraps it in a stream. The mode is checked
// before the step is counted, so an unknown mode uses up no step of the fault injection. `status`
// is meaningful to OpenFile only when a stream comes back.
static FILE* UnnotedOpenFile(const char* path, const char* mode, struct stat* status) {
  int flags = 0;
  if (mode == nullptr || !OpenFlags(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  if (TakeFileStep(FileStep::kOpen, false) != StepResult::kGo) {
    return nullptr;
  }
  const std::string host = HostOf(path);
  if (host.empty()) {
    return nullptr;
  }
  // Creating or truncating takes effect in the open call itself, so the change has to be noted
  // before it.
  if ((flags & (O_CREAT | O_TRUNC)) != 0) NoteFileChanging(host);
  const int fd = std::strchr(mode, 'x') != nullptr
                     ? CreateFreshFile(host.c_str(), flags, 0666, status)
                     : OpenRegularFile(host.c_str(), flags, 0666, status);
  // Only the access letter and '+' reach fdopen; 'n' and 'x' have done their work by now. "w+bn"
  // becomes "w+", and "wx" becomes "w" because the second character is then the terminator. fdopen
  // does not truncate, O_TRUNC already did.
  const char streamMode[] = {mode[0], (flags & O_RDWR) != 0 ? '+' : '\0', '\0'};
  FILE* file = fd < 0 ? nullptr : fdopen(fd, streamMode);
  if (file == nullptr) {
    const int error = errno;
    // When fdopen fails, the descriptor still belongs to this function and would leak without this
    // close. errno is saved around it because close may overwrite the reason.
    if (fd >= 0) close(fd);
    errno = error;
    return nullptr;
  }
  NoteFileOpened(file, host);
  return file;
}

static bool UnnotedCloseFile(FILE* file) {
  if (file == nullptr) {
    errno = EBADF;
    return false;
  }
  // The stream is released on a failed step too, so the caller must not use `file` again after
  // either answer. Its buffer is dropped first, or fclose would write the bytes the failed step
  // was to lose.
  if (TakeFileStep(FileStep::kClose, HoldsUnwrittenData(file)) != StepResult::kGo) {
    FailStream(file);
    const int error = errno;
    NoteFileClosed(file);
    fclose(file);
    errno = error;
    return false;
  }
  // Both notes come before fclose: it may write the buffer, and once it returns the pointer is
  // invalid and the C library may give the same address to another stream.
  NoteStreamWriting(file);
  NoteFileClosed(file);
  return fclose(file) == 0;
}

size_t ReadBytes(FILE* file, void* buffer, size_t size) {
  if (file == nullptr || (buffer == nullptr && size > 0)) {
    errno = EINVAL;
    return 0;
  }
  return fread(buffer, 1, size, file);
}

// The bytes go into the stream's buffer, so success does not mean they are on the disk; a full
// disk may show only at a later flush, sync or close. A step that fails after half hands over size
// / 2 bytes, 50 of 101, and then reports the injected error.
static bool UnnotedWriteBytes(FILE* file, const void* buffer, size_t size) {
  if (file == nullptr || (buffer == nullptr && size > 0)) {
    errno = EINVAL;
    return false;
  }
  const StepResult step = TakeFileStep(FileStep::kWrite, true);
  if (step != StepResult::kFail) NoteStreamWriting(file);
  if (step == StepResult::kFailAfterHalf) {
    if (size / 2 > 0) (void)fwrite(buffer, 1, size / 2, file);  // the short write
    errno = InjectedError();
    return false;
  }
  if (step != StepResult::kGo) {
    return false;
  }
  // An empty write writes nothing (fwrite may not be given the null buffer that can come with it).
  return size == 0 || fwrite(buffer, 1, size, file) == size;
}

// Reads through the descriptor, past the stream's buffer. The flush first brings pending writes to
// where pread sees them. The answer is short at the end of the file or on an error: 100 bytes
// asked at offset 50 of a 120-byte file give 70.
size_t ReadAt(FILE* file, int64_t offset, void* buffer, size_t size) {
  if (file == nullptr || offset < 0 || buffer == nullptr || fflush(file) != 0) return 0;
  __fpurge(file);
  char* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fileno(file), bytes + done, size - done,
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

static bool UnnotedWriteAt(FILE* file, int64_t offset, const void* buffer, size_t size) {
  if (file == nullptr || offset < 0 || (buffer == nullptr && size > 0)) {
    errno = EINVAL;
    return false;
  }
  const StepResult step = TakeFileStep(FileStep::kWrite, true);
  if (step == StepResult::kFail) {
    return false;
  }
  NoteStreamWriting(file);
  // Pending writes must reach the file before the purge below, which would discard them, and
  // before pwrite, so that older buffered bytes cannot land on top of the new ones later.
  if (fflush(file) != 0) {
    return FailStream(file);
  }
  __fpurge(file);  // buffered reads may hold the bytes about to be replaced
  const size_t wanted = step == StepResult::kFailAfterHalf ? size / 2 : size;
  const char* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  // Not all or nothing: when a later pwrite fails, the bytes written by earlier rounds stay in the
  // file.
  while (done < wanted) {
    const ssize_t put = pwrite(fileno(file), bytes + done, wanted - done,
                               static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      // A write of 0 bytes sets no errno, so one is given here for WriteFailed to remember.
      if (put == 0) {
        errno = EIO;
      }
      return false;
    }
    done += static_cast<size_t>(put);
  }
  if (step == StepResult::kFailAfterHalf) {
    errno = InjectedError();  // the short write
    return false;
  }
  return true;
}

bool SeekFile(FILE* file, int64_t offset) {
  if (file == nullptr || offset < 0) {
    errno = EINVAL;
    return false;
  }
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t TellFile(FILE* file) {
  if (file == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ftello(file);
}

static bool UnnotedFlushFile(FILE* file) {
  if (file == nullptr) {
    errno = EBADF;
    return false;
  }
  if (TakeFileStep(FileStep::kFlush, HoldsUnwrittenData(file)) != StepResult::kGo) {
    return FailStream(file);
  }
  return fflush(file) == 0;
}

void DropCachedPagesAround(FILE* file, int64_t offset, size_t size) {
  constexpr int64_t kLargestCachedPage = int64_t{2} << 20;
  if (file == nullptr || offset < 0) return;
  // Widens the range to whole 2 MiB units, since the kernel drops no page that is covered in part.
  // One byte at 5 MiB gives a start of 4 MiB and an end of 6 MiB.
  const int64_t start = offset / kLargestCachedPage * kLargestCachedPage;
  const int64_t end = (offset + static_cast<int64_t>(size) + kLargestCachedPage - 1) /
                      kLargestCachedPage * kLargestCachedPage;
  // Advice only: its failure changes no byte of the file.
  (void)posix_fadvise(fileno(file), static_cast<off_t>(start), static_cast<off_t>(end - start),
                      POSIX_FADV_DONTNEED);
}

static bool UnnotedSyncFile(FILE* file) {
  if (file == nullptr) {
    errno = EBADF;
    return false;
  }
  if (TakeFileStep(FileStep::kSync, HoldsUnwrittenData(file)) != StepResult::kGo) {
    return FailStream(file);
  }
  // The flush comes first because a sync covers only what the kernel already has, not bytes still
  // in the stream's buffer. If the flush fails, no sync is tried.
  return fflush(file) == 0 && SyncDescriptor(fileno(file), StreamHostPath(file)) == 0;
}

// Appends `length` bytes of `from`, starting at `offset`, to the end of `to`, wherever `to` stood
// before.
static bool UnnotedCopyFileRange(FILE* from, int64_t offset, FILE* to, int64_t length) {
  if (from == nullptr || to == nullptr || offset < 0 || length < 0) {
    errno = EINVAL;
    return false;
  }
  const StepResult step = TakeFileStep(FileStep::kCopy, true);
  if (step == StepResult::kFail) {
    return false;
  }
  NoteStreamWriting(to);
  // The copy works on the descriptors, so both buffers are emptied first: `from` may hold source
  // bytes not yet in its file, and the size read by fstat below must include what `to` still held,
  // or the copy would overwrite it.
  if (fflush(from) != 0 || fflush(to) != 0) {
    return false;
  }
  const int out = fileno(to);
  struct stat info;
  if (fstat(out, &info) != 0) {
    return false;
  }
  const int64_t wanted = step == StepResult::kFailAfterHalf ? length / 2 : length;
  const bool copied = CopyBytes(fileno(from), offset, out, info.st_size, wanted);
  // The seek below may change errno, so the reason of a failed copy is kept before it.
  const int error = errno;
  // The copy wrote behind the stream's back; put `to` at its new end.
  const bool positioned = fseeko(to, 0, SEEK_END) == 0;
  if (step == StepResult::kFailAfterHalf) {
    errno = InjectedError();
    return false;
  }
  if (!copied) {
    errno = error;
    return false;
  }
  return positioned;
}

bool RemoveFile(const char* path) {
  if (TakeFileStep(FileStep::kRemove, false) != StepResult::kGo) {
    return false;
  }
  const std::string host = HostOf(path);
  if (host.empty()) return false;
  NoteRemove(host);
  return unlink(host.c_str()) == 0;
}

// The target's folder entry changes here, but lasts through a power loss only once its folder is
// synced, which is the work of SyncFolderOf.
static bool UnnotedRenameFile(const char* from, const char* to) {
  if (TakeFileStep(FileStep::kRename, false) != StepResult::kGo) {
    return false;
  }
  const std::string hostFrom = HostOf(from);
  const std::string hostTo = HostOf(to);
  if (hostFrom.empty() || hostTo.empty()) return false;
  NoteRename(hostFrom, hostTo);
  return rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

static bool UnnotedSyncFolderOf(const char* path) {
  if (TakeFileStep(FileStep::kFolderSync, false) != StepResult::kGo) {
    return false;
  }
  const std::string host = HostOf(path);
  if (host.empty()) {
    return false;
  }
  // "/a/b.txt" gives "/a", "/b.txt" gives "/" because the root slash is kept, and "b.txt" gives
  // ".".
  const size_t slash = host.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : host.substr(0, slash == 0 ? 1 : slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = SyncFolderDescriptor(fd, folder) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

bool FileExists(const char* path) {
  const std::string host = HostOf(path);
  struct stat info;
  return !host.empty() && stat(host.c_str(), &info) == 0;
}

namespace {
void FillStatus(const struct stat& info, FileStatus* status) {
  status->size = info.st_size;
  status->modifiedTime = info.st_mtime;
  status->isDirectory = S_ISDIR(info.st_mode);
  status->isRegular = S_ISREG(info.st_mode);
  status->device = info.st_dev;
  status->inode = info.st_ino;
}
}  // namespace

bool GetFileStatus(const char* path, FileStatus* status) {
  const std::string host = HostOf(path);
  struct stat info;
  if (status == nullptr || host.empty() || stat(host.c_str(), &info) != 0) {
    return false;
  }
  FillStatus(info, status);
  return true;
}

// Not the opposite of FileExists: when a folder on the way may not be searched (EACCES), both
// answer false, because nothing shows that the file is absent. A path without a host path counts
// as missing, a null path does not.
bool IsMissing(const char* path) {
  if (path == nullptr) return false;
  const std::string host = HostOf(path);
  struct stat info;
  if (host.empty()) return true;
  if (stat(host.c_str(), &info) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

bool GetOpenFileStatus(FILE* file, FileStatus* status) {
  struct stat info;
  if (file == nullptr || status == nullptr || fstat(fileno(file), &info) != 0) {
    return false;
  }
  FillStatus(info, status);
  return true;
}

bool GetOpenFileIdentity(FILE* file, FileIdentity* identity) {
  struct stat info;
  if (file == nullptr || identity == nullptr || fstat(fileno(file), &info) != 0) {
    return false;
  }
  // Both times become one count of nanoseconds: 2 s and 5 ns give 2000000005. The change time also
  // moves when only owner or mode change, and unlike the modified time it cannot be set through
  // utimensat.
  constexpr int64_t kBillion = 1000000000;
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->inode = static_cast<uint64_t>(info.st_ino);
  identity->size = static_cast<int64_t>(info.st_size);
  identity->modifiedNs =
      static_cast<int64_t>(info.st_mtim.tv_sec) * kBillion + info.st_mtim.tv_nsec;
  identity->changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * kBillion + info.st_ctim.tv_nsec;
  return true;
}

// Compares the owner with that of `reference` and looks at the write bits for group and others:
// 0644 passes, 0664 does not. Anything that cannot be read answers false.
bool WrittenByOwnerAlone(FILE* file, FILE* reference) {
  struct stat own;
  struct stat other;
  return file != nullptr && reference != nullptr && fstat(fileno(file), &own) == 0 &&
         fstat(fileno(reference), &other) == 0 && own.st_uid == other.st_uid &&
         (own.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The mask 07777 strips the file type from st_mode before fchmod: 0100664 becomes 0664 and then
// 0644. The owner's bits and the read bits stay as they were.
bool KeepWritesToOwner(FILE* file) {
  struct stat info;
  return file != nullptr && fstat(fileno(file), &info) == 0 &&
         fchmod(fileno(file), info.st_mode & 07777 & ~(S_IWGRP | S_IWOTH)) == 0;
}

bool CreateFolders(const char* path) {
  if (TakeFileStep(FileStep::kCreateFolder, false) != StepResult::kGo) {
    return false;
  }
  const std::string host = HostOf(path);
  if (host.empty()) {
    return false;
  }
  // Makes each parent in turn, from the second character on so that a leading slash is no empty
  // name: "/a/b/c" makes "/a" and "/a/b" here and the whole path after the loop.
  for (size_t slash = host.find('/', 1); slash != std::string::npos;
       slash = host.find('/', slash + 1)) {
    (void)mkdir(host.substr(0, slash).c_str(), 0777);  // an existing folder is fine
  }
  (void)mkdir(host.c_str(), 0777);
  // The mkdir results are ignored, so this check alone decides. A folder that was there already
  // succeeds; a plain file in its place fails.
  struct stat info;
  return stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The steps that write, each remembering why it failed (see WriteFailure.h).

FILE* OpenFile(const char* path, const char* mode, FileStatus* status) {
  struct stat info;
  FILE* file = UnnotedOpenFile(path, mode, &info);
  // A failed open is remembered as a write failure only when the mode could write: "r" is left
  // out, while "r+", "w" and "a" are noted.
  if (file == nullptr && mode != nullptr && (mode[0] != 'r' || std::strchr(mode, '+'))) {
    (void)LibraryPathWriteFailed(path);
  }
  if (file != nullptr && status != nullptr) FillStatus(info, status);
  return file;
}

FILE* OpenFile(const char* path, const char* mode) { return OpenFile(path, mode, nullptr); }

bool CloseFile(FILE* file) {
  // The path is looked up before closing, because the stream can no longer be asked afterwards,
  // whether the close succeeds or not.
  const std::string host = file == nullptr ? std::string() : StreamHostPath(file);
  return UnnotedCloseFile(file) || PathWriteFailed(host);
}

bool WriteBytes(FILE* file, const void* buffer, size_t size) {
  return UnnotedWriteBytes(file, buffer, size) || WriteFailed(file);
}

bool WriteAt(FILE* file, int64_t offset, const void* buffer, size_t size) {
  return UnnotedWriteAt(file, offset, buffer, size) || WriteFailed(file);
}

bool FlushFile(FILE* file) { return UnnotedFlushFile(file) || WriteFailed(file); }

bool SyncFile(FILE* file) { return UnnotedSyncFile(file) || WriteFailed(file); }

bool CopyFileRange(FILE* from, int64_t offset, FILE* to, int64_t length) {
  // The failure is noted against the target, also when reading the source was what failed.
  return UnnotedCopyFileRange(from, offset, to, length) || WriteFailed(to);
}

bool RenameFile(const char* from, const char* to) {
  return UnnotedRenameFile(from, to) || LibraryPathWriteFailed(to);
}

bool SyncFolderOf(const char* path) {
  return UnnotedSyncFolderOf(path) || LibraryPathWriteFailed(path);
}

}  // namespace platform
