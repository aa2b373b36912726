// Test isolation: before any test runs, every variable through which the platform layer finds
// the user's home, registry, log, trash, run-time files and drives points into one temporary
// folder, and the process works in a folder of its own there. C: and D: map to folders "c" and
// "d" in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Paths.h"
#include "platform/Registry.h"

namespace mervale_test {

// The temporary root of this test process.
inline std::filesystem::path& Root() {
  static std::filesystem::path root;
  return root;
}

// The host folder of drive C: or D: (cleared by ResetDrive).
inline std::filesystem::path DriveFolder(char drive) {
  return Root() / std::string(1, static_cast<char>(drive | 0x20));
}

// The whole content of a host file; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Empties the host folder of `drive` so a test starts from nothing.
inline void ResetDrive(char drive) {
  std::filesystem::remove_all(DriveFolder(drive));
  std::filesystem::create_directories(DriveFolder(drive));
}

// Forgets the stand-in drives (platform/Paths.h) earlier tests made: their registry keys, and
// what the platform read of them.
inline void ForgetStandInDrives() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    (void)RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Network\\") + letter).c_str());
  }
  platform::ResetDrives();
}

class IsolatedEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/mervale-test-XXXXXX";
    char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    Root() = made;
    for (const char* folder :
         {"home", "config", "state", "data", "c", "d", "work", "registry", "runtime"}) {
      std::filesystem::create_directories(Root() / folder);
    }
    // The run-time folder is the user's alone, as a session's is.
    std::filesystem::permissions(Root() / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", (Root() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (Root() / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (Root() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (Root() / "runtime").c_str(), 1);
    setenv("WEXBRIDGE_REGISTRY", (Root() / "registry").c_str(), 1);
    setenv("WEXBRIDGE_LOG", (Root() / "state" / "test.log").c_str(), 1);
    std::string drives = "C=" + (Root() / "c").string() + ";D=" + (Root() / "d").string();
    setenv("WEXBRIDGE_DRIVES", drives.c_str(), 1);
    std::filesystem::current_path(Root() / "work");
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    if (std::getenv("MERVALE_KEEP_TEST_FILES") == nullptr) {
      std::filesystem::remove_all(Root(), ignored);
    }
  }
};

}  // namespace mervale_test
