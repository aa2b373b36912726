// The stream TagLib and the audio readers read a music file through: positional reads of one open
// descriptor, served from two cached windows of the file. A reader seeks back and forth over the
// same few kilobytes (the head, the first frame, the tags at the end) tens of times per file; from
// the windows a small file costs one read of the system and a seek none. Internal to the platform
// layer. An object belongs to the one call that reads the file.
#pragma once

#include <taglib/tiostream.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// A read-only TagLib stream over the descriptor of a regular file of a size told when it was
// opened. Reads never move the descriptor's own offset (pread), so a descriptor borrowed from
// another stream is left as it was. Reads past the end give what there is, as a file's reads do;
// a failed read of the system gives no bytes. Writes, inserts, removals and truncation change
// nothing (readOnly() is true).
class AudioStream final : public TagLib::IOStream {
 public:
  // Reads `fd` (-1: a stream that is not open), `size` bytes long; closes it on destruction
  // when `owned`.
  AudioStream(int fd, int64_t size, bool owned);
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream() override;

  TagLib::FileName name() const override;
  // Up to `length` bytes from the position, which moves past them.
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return fd_ >= 0; }
  // Moves the position; a position before the start leaves it where it was.
  void seek(long offset, Position from = Beginning) override;
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(size_); }
  void truncate(long) override {}

 private:
  // A part of the file as it was read: `filled` bytes from `start`.
  struct Window {
    int64_t start = 0;
    int64_t filled = 0;
    uint64_t used = 0;  // when it last served a read; 0 when never filled
    std::unique_ptr<char[]> bytes;
  };

  // The window holding [at, at + length), read into the least recently used one when none does.
  const Window& WindowFor(int64_t at, int64_t length);
  // pread until `length` bytes are read, the file ends or a read fails; answers the bytes read.
  int64_t ReadAt(int64_t at, char* out, int64_t length) const;

  int fd_;
  int64_t size_;
  bool owned_;
  int64_t position_ = 0;
  uint64_t clock_ = 0;
  Window windows_[2];
};

}  // namespace platform
