// CFileObj: a file stream over the platform layer's files. Positions are tracked here so Tell
// needs no call to the system; a failed seek or read leaves them as they were.
// No locking: a stream object belongs to the one thread that uses it.

#include "streams/CFileObj.h"

#include <cstring>
#include <new>

#include "platform/AudioFile.h"
#include "platform/FileSystem.h"

namespace {

// A 64-bit offset as a 32-bit answer; -1 when it does not fit.
int32_t Narrow(int64_t value) {
  // The comparison is made while the value is still 64 bits wide, so 3000000000 answers -1 instead
  // of wrapping; INT32_MAX itself still fits.
  return (value < 0 || value > INT32_MAX) ? -1 : static_cast<int32_t>(value);
}

}  // namespace

// -1 stands for "not set" because 0 is a valid offset. Close and Open leave failedCalls running.
CFileObj::CFileObj()
    : file(nullptr),
      filePath{},
      position(-1),
      virtualStart(-1),
      fileSize(-1),
      dataStart(-1),
      dataEnd(-1),
      failedCalls(0) {}

CFileObj& CFileObj::operator=(const CFileObj& other) {
  CRefObj::operator=(other);
  file = other.file;
  std::memcpy(filePath, other.filePath, sizeof(filePath));
  position = other.position;
  virtualStart = other.virtualStart;
  fileSize = other.fileSize;
  dataStart = other.dataStart;
  dataEnd = other.dataEnd;
  openFlags = other.openFlags;
  failedCalls = other.failedCalls;
  openStatus = other.openStatus;
  return *this;
}

CFileObj::~CFileObj() { Close(); }

int CFileObj::Copy(CRefObj* source) {
  // Type 1 is what permits the cast below. This object itself is refused as a source, since Open
  // would first close the very file being copied.
  if (source == nullptr || source == this || source->Type() != 1 || !source->IsOpen()) {
    return 0;
  }
  auto* other = static_cast<CFileObj*>(source);
  char path[260];
  other->GetFilePath(path);
  const int32_t at = other->position;
  const int32_t start = other->virtualStart;
  if (!Open(path, 0, other->openFlags) || !MoveTo(at)) {
    Close();
    return 0;
  }
  // Open sets the position and size but not these three, so they are taken over once it has
  // succeeded.
  virtualStart = start;
  dataStart = other->dataStart;
  dataEnd = other->dataEnd;
  return 1;
}

CRefObj* CFileObj::Copy() {
  if (!IsOpen()) return nullptr;
  auto* copy = new (std::nothrow) CFileObj();
  if (copy != nullptr && !copy->Copy(this)) {
    delete copy;
    copy = nullptr;
  }
  return copy;
}

int CFileObj::IsOpen() { return file != nullptr ? 1 : 0; }

void CFileObj::Close() {
  if (file != nullptr) {
    // A read stream loses nothing on close; a failed final write shows as a failed call.
    if (!platform::CloseFile(file)) ++failedCalls;
    // Cleared even when closing failed, so a later Close or the destructor does not close the same
    // handle again.
    file = nullptr;
  }
  position = -1;
  fileSize = -1;
  openStatus = platform::FileStatus();
}

int32_t CFileObj::Read(char* buffer, int32_t size) {
  if (file == nullptr || buffer == nullptr || size <= 0) return 0;
  const size_t read = platform::ReadBytes(file, buffer, static_cast<size_t>(size));
  position += static_cast<int32_t>(read);
  return static_cast<int32_t>(read);
}

int32_t CFileObj::Write(char* buffer, int32_t size) {
  if (file == nullptr || buffer == nullptr || size <= 0) return 0;
  // The sum is taken in 64 bits and checked first, so a write that would end beyond INT32_MAX puts
  // no byte in the file.
  if (static_cast<int64_t>(position) + size > INT32_MAX ||
      !platform::WriteBytes(file, buffer, static_cast<size_t>(size))) {
    ++failedCalls;
    // The stream's own position is unknown after a failed write: put it back where it was.
    platform::SeekFile(file, position);
    return 0;
  }
  position += size;
  // Only a write past the old end grows the size: in a file of 100 bytes, 20 bytes written at 90
  // make it 110, while 5 leave it at 100.
  if (position > fileSize) fileSize = position;
  return size;
}

// Takes an absolute file offset. The tracked position changes only after the platform seek
// succeeded, so the two stay in step.
bool CFileObj::MoveTo(int64_t target) {
  if (file == nullptr || target < 0 || target > INT32_MAX || !platform::SeekFile(file, target)) {
    ++failedCalls;
    return false;
  }
  position = static_cast<int32_t>(target);
  return true;
}

int CFileObj::Seek(int32_t offset, int origin) {
  if (file == nullptr) return 0;
  int64_t base = 0;
  switch (origin) {
    case 0:
      base = GetVirtualStart();
      break;
    case 1:
      base = position;
      break;
    case 2:
      base = fileSize;
      break;
    default:
      return 0;
  }
  // Both terms can be near INT32_MAX; the 64-bit sum lets MoveTo refuse the result instead of
  // seeing a wrapped one. With origin 2, size 1000 and offset -128 lead to 872.
  return MoveTo(base + offset) ? 1 : 0;
}

int32_t CFileObj::Tell() {
  if (file == nullptr) return -1;
  return Narrow(static_cast<int64_t>(position) - GetVirtualStart());
}

int32_t CFileObj::Size() { return file == nullptr ? -1 : fileSize; }

int CFileObj::Type() { return 1; }

int CFileObj::SetDataOffsets(uint32_t start, uint32_t end) {
  dataStart = Narrow(start);
  dataEnd = Narrow(end);
  return 1;
}

int32_t CFileObj::GetDataStart() { return dataStart; }
int32_t CFileObj::GetDataEnd() { return dataEnd; }

int32_t CFileObj::GetVirtualStart() { return virtualStart < 0 ? 0 : virtualStart; }

int CFileObj::SetVirtualStart(int32_t start) {
  if (start < 0) return 0;
  virtualStart = start;
  return 1;
}

int32_t CFileObj::DataSize() {
  // Without a start, or with an end before it, the whole file counts. Offsets 44 and 1044 give
  // 1000; equal offsets give 0, an empty area.
  if (dataStart < 0 || dataEnd < dataStart) return Size();
  return dataEnd - dataStart;
}

int CFileObj::SeekToData(int32_t offset) {
  // Counts from the file's first byte when no start is set; the virtual start plays no part here.
  const int64_t start = dataStart < 0 ? 0 : dataStart;
  return MoveTo(start + offset) ? 1 : 0;
}

int32_t CFileObj::ReadData(char* buffer, int32_t size) {
  // With the end at 500 and the position at 480, a request for 100 bytes is cut to 20. At or past
  // the end it becomes 0, which Read answers with 0.
  if (dataEnd >= 0 && position >= 0) {
    const int32_t left = dataEnd > position ? dataEnd - position : 0;
    if (size > left) size = left;
  }
  return Read(buffer, size);
}

int32_t CFileObj::WriteData(char* buffer, int32_t size, int) {
  const int32_t written = Write(buffer, size);
  // An end that was never set stays -1, so DataSize goes on answering the file's size.
  if (written > 0 && dataEnd >= 0 && position > dataEnd) dataEnd = position;
  return written;
}

int CFileObj::OpenWithMode(const char* path, const char* mode, int32_t writeModeValue) {
  Close();
  // The length test leaves room for the terminating NUL in the copy below.
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof(filePath)) return 0;
  std::strcpy(filePath, path);
  platform::FileStatus status;
  FILE* opened = platform::OpenFile(path, mode, &status);
  if (opened == nullptr) return 0;
  if (!status.isRegular || Narrow(status.size) < 0) {
    // Only a regular file whose size is told and fits in 32 bits is a stream.
    platform::CloseFile(opened);
    return 0;
  }
  // The members are filled only after all checks have passed; until then the stream stays as Close
  // left it, apart from the path.
  file = opened;
  position = 0;
  fileSize = static_cast<int32_t>(status.size);
  openStatus = status;
  writeMode = writeModeValue;
  return 1;
}

int CFileObj::Open(const char* path, int32_t mode, int flags) {
  openFlags = flags;
  return OpenWithMode(path, mode == 0 ? "rb" : "r+b", mode == 0 ? 0 : 1);
}

int CFileObj::Create(const char* path) { return OpenWithMode(path, "w+b", 1); }

const platform::FileStatus& CFileObj::OpenStatus() const { return openStatus; }

bool CFileObj::ReadAudio(platform::AudioInfo* info) {
  return file != nullptr && platform::ReadOpenAudioFile(file, fileSize, info);
}

void CFileObj::GetFilePath(char* out) const { std::memcpy(out, filePath, sizeof(filePath)); }

char* CFileObj::FilePath() { return filePath; }
