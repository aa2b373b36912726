// A read-only view of a whole open file in memory, taken without copying it: the pages of the
// file are mapped, not read. Used to take a large derived file in. Safe to share between threads;
// the view lives until its last owner lets it go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace platform {

class FileMapping {
 public:
  FileMapping(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// The whole of the file `file` reads, as a read-only view; null when it is empty or cannot be
// mapped.
std::shared_ptr<FileMapping> MapWholeFile(FILE* file);

}  // namespace platform
