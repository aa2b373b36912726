// CFileObj: a stream over one file, opened by its library path (C:\Music\a.mp3) through the
// platform layer's path mapping. The import creates one per music file and hands it to the audio
// library as a CRefObj. An object belongs to the thread that uses it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/FileSystem.h"
#include "streams/CRefObj.h"

namespace platform {
struct AudioInfo;
}

// A file stream. Owns the open file and closes it in Close or the destructor. Positions are
// 32-bit, so a file beyond 2 GiB is refused by Open. A data area (SetDataOffsets) lets
// SeekToData and ReadData address a part of the file, as a chunk of a RIFF file; a virtual start
// makes Seek and Tell count from a later offset of the file. After an assignment both objects
// refer to one open file, which only one of them may close.
class CFileObj : public CRefObj {
 public:
  CFileObj();
  CFileObj(const CFileObj&) = delete;
  // Copies every member: the CRefObj part as its assignment does, the whole path, the positions
  // and the file handle (shared, not duplicated).
  CFileObj& operator=(const CFileObj& other);
  ~CFileObj() override;

  // Opens the file of `source` (another file stream) for reading at its position. 1 on success;
  // 0 when `source` is no open file stream or the file cannot be opened (this object is closed).
  int Copy(CRefObj* source) override;
  // A new file stream reading the same file at the same position, or null when this stream is
  // not open, the file cannot be opened again or no memory is left.
  CRefObj* Copy() override;
  // 1 when a file is open, else 0.
  int IsOpen() override;
  // Closes the file; the path stays, the positions return to -1.
  void Close() override;
  // Reads up to `size` bytes at the position; answers the number read (0 at the end, on a
  // failure or when closed).
  int32_t Read(char* buffer, int32_t size) override;
  // Writes `size` bytes at the position; answers `size`, or 0 when the write failed or closed.
  int32_t Write(char* buffer, int32_t size) override;
  // Moves the position: origin 0 from the virtual start, 1 from the position, 2 from the end
  // of the file. 1 on success; 0 (position unchanged) before the file's start or when closed.
  int Seek(int32_t offset, int origin) override;
  // The position counted from the virtual start; -1 when closed or before the virtual start.
  int32_t Tell() override;
  // The file's size in bytes; -1 when closed.
  int32_t Size() override;
  // Always 1: a file stream.
  int Type() override;
  // Sets the data area [start, end) of the file; 1.
  int SetDataOffsets(uint32_t start, uint32_t end) override;
  int32_t GetDataStart() override;
  int32_t GetDataEnd() override;
  // The virtual start; 0 when none was set.
  int32_t GetVirtualStart() override;
  // Sets the virtual start; 1 when `start` is not negative, else 0 (nothing changes).
  int SetVirtualStart(int32_t start) override;
  // The data area's size; the file's size when no area is set.
  int32_t DataSize() override;
  // Seeks to `offset` within the data area (the file when no area is set); 1 on success, else 0.
  int SeekToData(int32_t offset) override;
  // Reads up to `size` bytes, never past the data area's end; answers the number read.
  int32_t ReadData(char* buffer, int32_t size) override;
  // Writes `size` bytes at the position and extends the data area's end past them; answers
  // `size`, or 0 when the write failed. `flags` is not used.
  int32_t WriteData(char* buffer, int32_t size, int flags) override;
  // Opens the file at `path` (a library path of at most 259 characters): `mode` 0 reads, any
  // other mode reads and writes an existing file. Any open file is closed first. 1 on success;
  // 0 when the path is empty or too long, names no regular file, cannot be opened or its size
  // told, or it is beyond 2 GiB (the stream stays closed).
  // `flags` is kept but not used.
  virtual int Open(const char* path, int32_t mode, int flags);
  // Creates (or empties) the file at `path` for reading and writing; 1 on success, else 0.
  virtual int Create(const char* path);

  // The status of the open file as Open checked it (size and modification time as the open
  // found them); all zero when no file is open.
  const platform::FileStatus& OpenStatus() const;
  // Measures the open file (its size as the stream knows it) as music and reads its tags
  // (platform::ReadOpenAudioFile) through the descriptor already open: the file is not opened or
  // looked at again, and the stream's position stays. False when no file is open or it holds no
  // known audio.
  bool ReadAudio(platform::AudioInfo* info);

  // Copies the file path into `out`, which must hold 260 bytes.
  void GetFilePath(char* out) const;
  // The object's own path buffer (260 bytes, NUL-terminated).
  char* FilePath();

 protected:
  FILE* file;                       // the open file, null when none
  char filePath[260];               // library path of the file; empty after construction
  int32_t position;                 // position from the file's start; -1 when closed
  int32_t virtualStart;             // where Seek and Tell count from; -1 when none was set
  int32_t fileSize;                 // size in bytes, kept up to date by writes; -1 when closed
  int32_t dataStart;                // data area start, -1 when none
  int32_t dataEnd;                  // data area end, -1 when none
  int32_t openFlags = 0;            // the flags of the last Open
  int32_t failedCalls;              // reads, writes and seeks that failed since construction
  platform::FileStatus openStatus;  // as the last successful open found the file

 private:
  int OpenWithMode(const char* path, const char* mode, int32_t writeModeValue);
  bool MoveTo(int64_t target);
};
