// AudioStream over POSIX: pread into two 64 KiB windows, each placed at a 4 KiB boundary at or
// before the read and pulled back to end at the file's end, so the tags and frames at the end of
// a file fill one window however a reader walks back over them.

#include "platform/media/AudioStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

constexpr int64_t kWindowBytes = 64 * 1024;
constexpr int64_t kAlignBytes = 4 * 1024;
// Longer reads go straight to the caller's bytes: they would not fit a window placed at a
// boundary before them.
constexpr int64_t kLongestWindowRead = kWindowBytes - kAlignBytes;

}  // namespace

AudioStream::AudioStream(int fd, int64_t size, bool owned)
    : fd_(fd), size_(std::max<int64_t>(size, 0)), owned_(owned) {}

AudioStream::~AudioStream() {
  if (owned_ && fd_ >= 0) close(fd_);
}

TagLib::FileName AudioStream::name() const { return ""; }

int64_t AudioStream::ReadAt(int64_t at, char* out, int64_t length) const {
  int64_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd_, out + done, static_cast<size_t>(length - done), at + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

const AudioStream::Window& AudioStream::WindowFor(int64_t at, int64_t length) {
  ++clock_;
  for (Window& window : windows_) {
    if (window.used != 0 && at >= window.start && at + length <= window.start + window.filled) {
      window.used = clock_;
      return window;
    }
  }
  Window& window = windows_[0].used <= windows_[1].used ? windows_[0] : windows_[1];
  // No window needs more than the file holds; its bytes are read before they are looked at.
  if (!window.bytes) window.bytes.reset(new char[std::min(kWindowBytes, size_)]);
  const int64_t aligned = at - at % kAlignBytes;
  window.start = std::max<int64_t>(0, std::min(aligned, size_ - kWindowBytes));
  window.filled =
      ReadAt(window.start, window.bytes.get(), std::min(kWindowBytes, size_ - window.start));
  window.used = clock_;
  return window;
}

TagLib::ByteVector AudioStream::readBlock(unsigned long length) {
  if (fd_ < 0 || length == 0 || position_ >= size_) return TagLib::ByteVector();
  // A byte vector counts its bytes in 32 bits: a longer read is cut as a short read of the
  // system would be.
  const uint64_t left = static_cast<uint64_t>(std::min<int64_t>(size_ - position_, INT32_MAX));
  const int64_t wanted = static_cast<int64_t>(std::min<uint64_t>(length, left));
  TagLib::ByteVector block;
  if (wanted > kLongestWindowRead) {
    block = TagLib::ByteVector(static_cast<unsigned int>(wanted), '\0');
    block.resize(static_cast<unsigned int>(ReadAt(position_, block.data(), wanted)));
  } else {
    const Window& window = WindowFor(position_, wanted);
    const int64_t offset = position_ - window.start;
    const int64_t held = std::clamp<int64_t>(window.filled - offset, 0, wanted);
    if (held > 0) {
      block = TagLib::ByteVector(window.bytes.get() + offset, static_cast<unsigned int>(held));
    }
  }
  position_ += block.size();
  return block;
}

void AudioStream::seek(long offset, Position from) {
  const int64_t base = from == Beginning ? 0 : from == Current ? position_ : size_;
  const int64_t target = base + offset;
  if (target >= 0) position_ = target;
}

}  // namespace platform
