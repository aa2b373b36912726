// Volume free space over statvfs(3), looked up through a stand-in of the module and procedure
// look-up. The seams are atomics, so tests may set them while other threads ask.

#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <string>

#include "platform/AsciiCase.h"
#include "platform/Paths.h"

namespace {

using platform::AsciiEqualNoCase;

std::atomic<bool> exMissing{false};
std::atomic<bool> exFailing{false};
std::atomic<bool> plainFailing{false};
std::atomic<int64_t> fixedFreeBytes{-1};

char kernelModule;  // its address is the handle of "KERNEL32.DLL"

constexpr uint64_t kMaxDword = std::numeric_limits<DWORD>::max();

// The volume figures of the folder `root` maps to ("C:\" the C: folder, a path without drive
// letter that folder itself, null the current folder). False when it cannot be read.
bool VolumeOf(const char* root, struct statvfs* volume) {
  const std::string host = platform::HostPath(root == nullptr ? "." : root);
  return !host.empty() && statvfs(host.c_str(), volume) == 0;
}

void Store(ULARGE_INTEGER* out, uint64_t value) {
  if (out != nullptr) {
    out->QuadPart = value;
  }
}

void Store(DWORD* out, uint64_t value) {
  if (out != nullptr) {
    *out = static_cast<DWORD>(value);
  }
}

}  // namespace

BOOL GetDiskFreeSpaceExA(const char* root, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFree) {
  if (exFailing) {
    return 0;
  }
  const int64_t fixed = fixedFreeBytes.load();
  if (fixed >= 0) {
    Store(freeToCaller, fixed);
    Store(totalBytes, fixed);
    Store(totalFree, fixed);
    return 1;
  }
  struct statvfs volume;
  if (!VolumeOf(root, &volume)) {
    return 0;
  }
  Store(freeToCaller, uint64_t{volume.f_bavail} * volume.f_frsize);
  Store(totalBytes, uint64_t{volume.f_blocks} * volume.f_frsize);
  Store(totalFree, uint64_t{volume.f_bfree} * volume.f_frsize);
  return 1;
}

BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters) {
  if (plainFailing) {
    return 0;
  }
  uint64_t sectorSize = 1;
  uint64_t clusterSectors = 1;
  uint64_t freeCount = 0;
  uint64_t totalCount = 0;
  const int64_t fixed = fixedFreeBytes.load();
  if (fixed >= 0) {
    // Exact up to 4 GiB - 1 (one byte per cluster); above, in clusters of 4096 bytes.
    clusterSectors = static_cast<uint64_t>(fixed) <= kMaxDword ? 1 : 4096;
    freeCount = totalCount = static_cast<uint64_t>(fixed) / clusterSectors;
  } else {
    struct statvfs volume;
    if (!VolumeOf(root, &volume)) {
      return 0;
    }
    const uint64_t blockSize = volume.f_frsize;
    sectorSize = blockSize % 512 == 0 ? 512 : blockSize;
    clusterSectors = blockSize / sectorSize;
    freeCount = volume.f_bavail;
    totalCount = volume.f_blocks;
  }
  // Counts beyond 32 bits are carried by larger clusters (rounding the counts down).
  while (freeCount > kMaxDword || totalCount > kMaxDword) {
    clusterSectors *= 2;
    freeCount /= 2;
    totalCount /= 2;
  }
  Store(sectorsPerCluster, clusterSectors);
  Store(bytesPerSector, sectorSize);
  Store(freeClusters, freeCount);
  Store(totalClusters, totalCount);
  return 1;
}

HMODULE GetModuleHandleA(const char* moduleName) {
  const bool kernel = moduleName != nullptr && (AsciiEqualNoCase(moduleName, "KERNEL32.DLL") ||
                                                AsciiEqualNoCase(moduleName, "KERNEL32"));
  return kernel ? &kernelModule : nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (module != &kernelModule || name == nullptr || exMissing) {
    return nullptr;
  }
  if (std::strcmp(name, "GetDiskFreeSpaceExA") != 0) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(&GetDiskFreeSpaceExA);
}

namespace platform {

void SetDiskFreeSpaceExMissing(bool missing) { exMissing = missing; }
void SetDiskFreeSpaceExFailing(bool failing) { exFailing = failing; }
void SetDiskFreeSpaceFailing(bool failing) { plainFailing = failing; }
void SetFixedFreeBytes(int64_t freeBytes) { fixedFreeBytes = freeBytes < 0 ? -1 : freeBytes; }

void ResetDiskSpace() {
  exMissing = false;
  exFailing = false;
  plainFailing = false;
  fixedFreeBytes = -1;
}

}  // namespace platform
