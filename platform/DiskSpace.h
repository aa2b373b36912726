// Volume free space, Windows-shaped, looked up at run time as on the original platform:
// GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetDiskFreeSpaceExA"). Computed from the
// volume of the folder a root such as "C:\" maps to. Tests can make the first function missing
// or failing and fix the free bytes.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  uint64_t QuadPart;
};

using HMODULE = void*;
using FARPROC = void (*)();
using GetDiskFreeSpaceExA_t = BOOL (*)(const char* root, ULARGE_INTEGER* freeToCaller,
                                       ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFree);

// Free bytes of the volume of `root` ("C:\", or a folder path without a drive letter).
BOOL GetDiskFreeSpaceExA(const char* root, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* totalBytes,
                         ULARGE_INTEGER* totalFree);
BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters);
HMODULE GetModuleHandleA(const char* moduleName);
// "GetDiskFreeSpaceExA" of "KERNEL32.DLL", or null (also when a test made it missing).
FARPROC GetProcAddress(HMODULE module, const char* name);

namespace platform {
// Test seams. Missing: GetProcAddress answers null for GetDiskFreeSpaceExA. Failing: the
// function answers FALSE. Free bytes: both functions report this many free bytes (-1: the real
// volume). Reset puts all back.
void SetDiskFreeSpaceExMissing(bool missing);
void SetDiskFreeSpaceExFailing(bool failing);
void SetDiskFreeSpaceFailing(bool failing);
void SetFixedFreeBytes(int64_t freeBytes);
void ResetDiskSpace();
}  // namespace platform
