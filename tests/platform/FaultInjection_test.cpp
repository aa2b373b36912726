// Tests of the fault injection: which steps are counted, that every counted function reports
// an injected failure, that a safe replace survives a failure at any step, the disk-full mode
// and the crash.

#include "platform/FaultInjection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mervale_test::DriveFolder;

using mervale_test::ReadAll;

// The safe rewrite the engine relies on: temporary file, sync, rename over, sync the folder.
bool SafeReplace(const std::string& bytes) {
  FILE* file = platform::OpenFile("C:\\store.tmp", "wb");
  if (file == nullptr) {
    return false;
  }
  bool ok = platform::WriteBytes(file, bytes.data(), bytes.size());
  ok = platform::SyncFile(file) && ok;
  ok = platform::CloseFile(file) && ok;
  ok = ok && platform::RenameFile("C:\\store.tmp", "C:\\store");
  ok = ok && platform::SyncFolderOf("C:\\store");
  if (!ok) {
    (void)platform::RemoveFile("C:\\store.tmp");
  }
  return ok;
}

class FaultInjectionTest : public testing::Test {
 protected:
  void SetUp() override {
    mervale_test::ResetDrive('C');
    platform::ClearFaults();
  }
  void TearDown() override { platform::ClearFaults(); }
};

TEST_F(FaultInjectionTest, CountsTheStepsThatChangeTheDisk) {
  FILE* file = platform::OpenFile("C:\\a", "w+b");  // 1
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::WriteBytes(file, "abc", 3));       // 2
  ASSERT_TRUE(platform::FlushFile(file));                  // 3
  ASSERT_TRUE(platform::SyncFile(file));                   // 4
  ASSERT_TRUE(platform::CopyFileRange(file, 0, file, 1));  // 5
  char buffer[4];
  (void)platform::ReadBytes(file, buffer, 4);  // reads, seeks and status are not counted
  ASSERT_TRUE(platform::SeekFile(file, 0));
  (void)platform::TellFile(file);
  ASSERT_TRUE(platform::CloseFile(file));               // 6
  ASSERT_TRUE(platform::RenameFile("C:\\a", "C:\\b"));  // 7
  ASSERT_TRUE(platform::SyncFolderOf("C:\\b"));         // 8
  ASSERT_TRUE(platform::CreateFolders("C:\\sub"));      // 9
  ASSERT_TRUE(platform::RemoveFile("C:\\b"));           // 10
  EXPECT_TRUE(platform::FileExists("C:\\sub"));
  platform::FileStatus status;
  EXPECT_TRUE(platform::GetFileStatus("C:\\sub", &status));
  EXPECT_EQ(platform::FaultStepsTaken(), 10);
}

TEST_F(FaultInjectionTest, EveryCountedFunctionReportsTheInjectedFailure) {
  FILE* file = platform::OpenFile("C:\\a", "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::WriteBytes(file, "abc", 3));
  ASSERT_TRUE(platform::FlushFile(file));
  const struct {
    const char* name;
    bool (*step)(FILE*);
  } steps[] = {
      {"open", [](FILE*) { return platform::OpenFile("C:\\a", "rb") != nullptr; }},
      {"write", [](FILE* f) { return platform::WriteBytes(f, "x", 1); }},
      {"flush", [](FILE* f) { return platform::FlushFile(f); }},
      {"sync", [](FILE* f) { return platform::SyncFile(f); }},
      {"copy", [](FILE* f) { return platform::CopyFileRange(f, 0, f, 1); }},
      {"rename", [](FILE*) { return platform::RenameFile("C:\\a", "C:\\b"); }},
      {"remove", [](FILE*) { return platform::RemoveFile("C:\\a"); }},
      {"folder sync", [](FILE*) { return platform::SyncFolderOf("C:\\a"); }},
      {"create folder", [](FILE*) { return platform::CreateFolders("C:\\sub"); }},
  };
  for (const auto& s : steps) {
    platform::ClearFaults();
    platform::SetFaultAt(1, platform::FaultAction::kFail, EROFS);
    errno = 0;
    EXPECT_FALSE(s.step(file)) << s.name;
    EXPECT_EQ(errno, EROFS) << s.name;
    EXPECT_TRUE(platform::FaultFired()) << s.name;
  }
  EXPECT_TRUE(fs::exists(DriveFolder('C') / "a"));
  EXPECT_FALSE(fs::exists(DriveFolder('C') / "sub"));
  platform::ClearFaults();
  platform::SetFaultAt(1, platform::FaultAction::kFail, 0);
  EXPECT_FALSE(platform::CloseFile(file));  // the stream is released all the same
  EXPECT_EQ(errno, EIO);
}

TEST_F(FaultInjectionTest, AFailedWriteIsShortAndAFaultFiresOnce) {
  FILE* file = platform::OpenFile("C:\\a", "wb");
  ASSERT_NE(file, nullptr);
  platform::SetFaultAt(3, platform::FaultAction::kFail, ENOSPC);  // the second write
  ASSERT_TRUE(platform::WriteBytes(file, "1234", 4));
  EXPECT_FALSE(platform::WriteBytes(file, "abcdef", 6));
  EXPECT_TRUE(platform::WriteBytes(file, "Z", 1));
  ASSERT_TRUE(platform::CloseFile(file));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "a"), "1234abcZ");
}

// Fails each step of a safe replace in turn: the call reports the failure, and the store holds
// either the old bytes or the new ones, never a mixture or nothing.
TEST_F(FaultInjectionTest, ASafeReplaceKeepsOneWholeVersionWhateverStepFails) {
  const std::string oldBytes(5000, 'o');
  const std::string newBytes(7000, 'n');
  int failedRuns = 0;
  for (int64_t step = 1;; ++step) {
    platform::ClearFaults();
    ASSERT_TRUE(SafeReplace(oldBytes));
    platform::ClearFaults();
    platform::SetFaultAt(step, platform::FaultAction::kFail, EIO);
    const bool replaced = SafeReplace(newBytes);
    if (!platform::FaultFired()) {
      EXPECT_TRUE(replaced);
      break;
    }
    ++failedRuns;
    const std::string stored = ReadAll(DriveFolder('C') / "store");
    EXPECT_FALSE(replaced) << "step " << step;
    EXPECT_TRUE(stored == oldBytes || stored == newBytes) << "step " << step;
    EXPECT_FALSE(fs::exists(DriveFolder('C') / "store.tmp")) << "step " << step;
  }
  EXPECT_EQ(failedRuns, 6);  // open, write, sync, close, rename, folder sync
}

TEST_F(FaultInjectionTest, AFullDiskRefusesWritesAndLosesUnwrittenData) {
  FILE* file = platform::OpenFile("C:\\a", "wb");  // 1
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::WriteBytes(file, "kept", 4));  // 2
  ASSERT_TRUE(platform::FlushFile(file));              // 3
  ASSERT_TRUE(platform::WriteBytes(file, "lost", 4));  // 4: buffered only
  platform::SetDiskFullFrom(5);
  errno = 0;
  EXPECT_FALSE(platform::FlushFile(file));  // 5: the buffered bytes cannot be written
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(platform::WriteBytes(file, "more", 4));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(platform::FlushFile(file));  // nothing left to write
  ASSERT_TRUE(platform::CloseFile(file));
  EXPECT_EQ(ReadAll(DriveFolder('C') / "a"), "kept");

  FILE* reader = platform::OpenFile("C:\\a", "rb");  // reading still works
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(platform::CloseFile(reader));
  EXPECT_TRUE(platform::RenameFile("C:\\a", "C:\\b"));
}

TEST_F(FaultInjectionTest, ACrashEndsTheProcessAtTheChosenStep) {
  EXPECT_EXIT(
      {
        FILE* file = platform::OpenFile("C:\\crash", "wb");
        platform::SetFaultAt(platform::FaultStepsTaken() + 2, platform::FaultAction::kCrash, 0);
        (void)platform::WriteBytes(file, "abc", 3);
        (void)platform::FlushFile(file);  // never reached: the process ends here
        std::abort();
      },
      testing::ExitedWithCode(86), "");
  EXPECT_EQ(ReadAll(DriveFolder('C') / "crash"), "");  // the buffered write never got out
}

}  // namespace

namespace {

void PutFile(const char* path, const std::string& bytes) {
  FILE* file = platform::OpenFile(path, "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_TRUE(platform::WriteBytes(file, bytes.data(), bytes.size()));
  ASSERT_TRUE(platform::SyncFile(file));
  ASSERT_TRUE(platform::CloseFile(file));
  ASSERT_TRUE(platform::SyncFolderOf(path));
}

std::string FileOrMissing(const char* folder, const char* name) {
  const fs::path path = DriveFolder('C') / folder / name;
  return fs::exists(path) ? ReadAll(path) : "(missing)";
}

// What a power cut keeps and drops, one folder per case so that no folder sync of one case
// makes another durable.
TEST(PowerCutModelTest, APowerCutDropsExactlyWhatWasNotMadeDurable) {
  struct Case {
    const char* folder;
    std::function<void()> before;  // on the disk when the power-cut fault is armed
    std::function<void()> change;  // done while it is armed
    std::vector<std::pair<const char*, std::string>> after;  // name, contents after the cut
  };
  const std::vector<Case> cases = {
      {"Synced", [] {}, [] { PutFile("C:\\Synced\\f", "new"); }, {{"f", "new"}}},
      {"Unsynced",
       [] { PutFile("C:\\Unsynced\\f", "old"); },
       [] {
         FILE* file = platform::OpenFile("C:\\Unsynced\\f", "r+b");
         ASSERT_TRUE(platform::WriteAt(file, 0, "NEW", 3));
         ASSERT_TRUE(platform::CloseFile(file));
       },
       {{"f", "old"}}},
      {"Created",
       [] {},
       [] {
         FILE* file = platform::OpenFile("C:\\Created\\f", "wb");
         ASSERT_TRUE(platform::WriteBytes(file, "new", 3));
         ASSERT_TRUE(platform::SyncFile(file));  // the data, not the folder entry
         ASSERT_TRUE(platform::CloseFile(file));
       },
       {{"f", "(missing)"}}},
      {"Renamed",
       [] {
         PutFile("C:\\Renamed\\x", "X");
         PutFile("C:\\Renamed\\y", "Y");
       },
       [] { ASSERT_TRUE(platform::RenameFile("C:\\Renamed\\x", "C:\\Renamed\\y")); },
       {{"x", "X"}, {"y", "Y"}}},
      {"RenamedSynced",
       [] {
         PutFile("C:\\RenamedSynced\\x", "X");
         PutFile("C:\\RenamedSynced\\y", "Y");
       },
       [] {
         ASSERT_TRUE(platform::RenameFile("C:\\RenamedSynced\\x", "C:\\RenamedSynced\\y"));
         ASSERT_TRUE(platform::SyncFolderOf("C:\\RenamedSynced\\y"));
       },
       {{"x", "(missing)"}, {"y", "X"}}},
      {"Removed",
       [] { PutFile("C:\\Removed\\f", "kept"); },
       [] { ASSERT_TRUE(platform::RemoveFile("C:\\Removed\\f")); },
       {{"f", "kept"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::create_directories(DriveFolder('C') / c.folder);
    platform::ClearFaults();
    c.before();
    platform::SetFaultAt(1000000, platform::FaultAction::kPowerCut, 0);
    c.change();
    platform::PowerCutNow();
    platform::ClearFaults();
    for (const auto& [name, contents] : c.after) {
      EXPECT_EQ(FileOrMissing(c.folder, name), contents) << name;
    }
  }
}

}  // namespace
