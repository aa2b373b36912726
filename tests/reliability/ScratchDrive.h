// A drive C: of its own for the saving tests, in memory where the host offers a memory file
// system (/dev/shm), so that the many thousand rewrites of a fault loop do not wait for a disk's
// fsync; in the test's temporary folder otherwise. Test support; single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Paths.h"

#include "tests/support/TestEnvironment.h"

namespace mervale_test {

class ScratchDrive {
 public:
  // Maps C: to a new empty folder.
  ScratchDrive() {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : Root().string();
    std::string pattern = (base / "mervale-drive-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a scratch drive in " << base;
      pattern = DriveFolder('C').string();
    }
    folder_ = pattern;
    platform::MapDrive('C', folder_.string());
  }
  ~ScratchDrive() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    platform::ResetDrives();
  }
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace mervale_test
