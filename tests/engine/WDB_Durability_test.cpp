// Tests that what the engine has put in place survives a power cut once the call that put it
// there has returned: a new library, a library moved to another folder, and the cache (whose
// name may become durable through any later sync of its folder). A missing file or folder sync
// among those steps fails here (the power-cut model of FaultInjection.h drops what was not made
// durable).

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";

class DurabilityTest : public DatabaseTest {};

// A library of one table with `records` records, closed.
void SavedLibrary(const char* path, int records) {
  ASSERT_TRUE(CreateTestFile(path, {{"Items", 5, true}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open(path));
  for (int n = 0; n < records; n++) {
    ASSERT_TRUE(database.Table(0)->AddRecord(("Name " + std::to_string(n)).c_str(), n));
  }
  ASSERT_TRUE(database.Close(nullptr));
}

// The cache in C:\Lib, whatever the case of its name (that of the library file's).
std::filesystem::path CacheFile() {
  for (const auto& entry : std::filesystem::directory_iterator(DriveFolder('C') / "Lib")) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "wexbridge.wdb.cache") return entry.path();
  }
  return DriveFolder('C') / "Lib" / "wexbridge.wdb.cache";
}

// The records the library at `path` opens with, or -1 when it does not open.
int RecordsOf(const char* path) {
  TestDatabase database;
  if (!database.Open(path)) return -1;
  const int records = database.Table(0)->recordCount;
  database.modified = false;
  return records;
}

TEST_F(DurabilityTest, WhatTheEnginePutInPlaceSurvivesAPowerCut) {
  std::vector<uint8_t> written;  // the cache as its close left it
  const struct {
    const char* what;
    std::function<void()> before;  // on the disk before the power cut is armed
    std::function<void()> act;     // done while it is armed; the power goes once it returned
    std::function<void()> check;   // after the cut
  } cases[] = {
      {"a new library", [] {}, [] { SavedLibrary(kPath, 0); },
       [] { EXPECT_EQ(RecordsOf(kPath), 0); }},
      {"a library moved to another folder", [] { SavedLibrary(kPath, 3); },
       [] {
         std::filesystem::create_directories(DriveFolder('D') / "New");
         ASSERT_TRUE(platform::SyncFolderOf("D:\\New"));  // the folder itself is durable
         TestDatabase database;
         ASSERT_TRUE(database.Open(kPath));
         ASSERT_TRUE(database.Write("D:\\New\\x.wdb"));
         ASSERT_TRUE(database.Close(nullptr));
       },
       [] { EXPECT_EQ(RecordsOf("D:\\New\\wexbridge.wdb"), 3); }},
      {"the cache, its folder synced later", [] { SavedLibrary(kPath, 40); },
       [&] {
         std::filesystem::remove(CacheFile());
         {
           TestDatabase database;
           ASSERT_TRUE(database.Open(kPath));
           ASSERT_TRUE(database.Close(nullptr));  // writes the cache
         }
         written = ReadFileBytes(CacheFile());
         ASSERT_FALSE(written.empty());
         ASSERT_TRUE(platform::SyncFolderOf(kPath));  // as any later rewrite in the folder does
       },
       [&] {
         EXPECT_EQ(ReadFileBytes(CacheFile()), written) << "the cache in place is not whole";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // empty drives
    c.before();
    platform::SetFaultAt(1000000, platform::FaultAction::kPowerCut, 0);
    c.act();
    platform::PowerCutNow();
    platform::ClearFaults();
    c.check();
  }
}

}  // namespace
}  // namespace mervale_test
