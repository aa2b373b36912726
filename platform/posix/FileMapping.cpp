// FileMapping over mmap(2): a private, read-only mapping of the whole file, released with munmap.

#include "platform/FileMapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <new>

namespace platform {

FileMapping::~FileMapping() { (void)munmap(const_cast<uint8_t*>(data_), size_); }

std::shared_ptr<FileMapping> MapWholeFile(FILE* file) {
  struct stat info;
  if (file == nullptr || fstat(fileno(file), &info) != 0 || info.st_size <= 0) return nullptr;
  const size_t size = static_cast<size_t>(info.st_size);
  // Pages come in as they are first read: a caller that needs little of the file maps little.
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
  if (data == MAP_FAILED) return nullptr;
  FileMapping* mapping = new (std::nothrow) FileMapping(static_cast<const uint8_t*>(data), size);
  if (mapping == nullptr) {
    (void)munmap(data, size);
    return nullptr;
  }
  return std::shared_ptr<FileMapping>(mapping);
}

}  // namespace platform
