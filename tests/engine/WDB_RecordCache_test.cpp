// Tests of the derived cache beside a database file: an open after a close takes every table
// from it and answers exactly as the file does, and no cache that does not provably match the
// file (changed file, damaged or cut cache, a cache of another file, a cache no later than the
// file's last change, index entries outside the table under checksums that hold, another
// library's sections under this library's header) is ever taken.

#include "engine/WDB_RecordCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/WDB_FileFormat.h"
#include "platform/Log.h"

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";

std::filesystem::path CacheFile() { return Host("C:\\Lib\\wexbridge.wdb.cache"); }

// Everything a reader of the database sees: each table's counters, free slots, records and index
// entries.
std::string Snapshot(TestDatabase& database) {
  std::string seen;
  for (int32_t t = 0; t < database.tables.count; t++) {
    TestTable& table = *database.Table(t);
    seen += std::string(table.name) + " " + std::to_string(table.recordCount) + " " +
            std::to_string(table.nextID) + " " +
            std::to_string(table.margin - table.addedSinceWrite) + ":";  // free slots
    for (int32_t r = 0; r < table.recordCount; r++) {
      if (!table.MoveTo(r)) return "unreadable";
      seen += std::string(reinterpret_cast<const char*>(table.recordBuffer),
                          static_cast<size_t>(table.recordSize));
    }
    for (int32_t i = 0; i < table.indexes.count; i++) {
      for (int32_t e = 0; e < table.indexes.items[i]->Entries().count; e++) {
        const WDB_IndexEntry& entry = table.indexes.items[i]->Entries().items[e];
        seen += std::to_string(entry.key) + "/" + std::to_string(entry.record) + ",";
      }
    }
    seen += table.SeekString("Name", "Name 7") ? "found" : "missing";
  }
  return seen;
}

// The library's modification time set apart from its status change time (after it when
// `changeTime` is false, before it otherwise), its cache written anew, then dated at the
// library's modification time or status change time: written within the same tick of the clock.
void CacheInTheTickOf(bool changeTime) {
  const std::string library = Host(kPath).string();
  timespec now{};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + (changeTime ? -100 : 100), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, library.c_str(), times, 0), 0);
  {
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    ASSERT_TRUE(database.Close(nullptr));  // the cache, no longer matching, is written anew
  }
  struct stat info;
  ASSERT_EQ(stat(library.c_str(), &info), 0);
  const timespec dated[2] = {{0, UTIME_OMIT}, changeTime ? info.st_ctim : info.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, CacheFile().c_str(), dated, 0), 0);
}

// A cache written by the engine itself, so that its checksums hold, whose first index holds an
// entry naming the record one past the last (`pastTheEnd`) or the one before the first; the
// entry stays where the index's order puts it.
void CacheWithIndexEntry(bool pastTheEnd) {
  std::filesystem::remove(CacheFile());
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  TestTable& items = *database.Table(0);
  VXList<WDB_IndexEntry>& entries = items.indexes.items[0]->entries;
  ASSERT_GT(entries.count, 1);
  if (pastTheEnd) {
    entries.items[entries.count - 1].record = items.recordCount;
  } else {
    entries.items[0].record = -1;
  }
  ASSERT_TRUE(database.Close(nullptr));
  ASSERT_TRUE(std::filesystem::exists(CacheFile()));
}

// A library at `path` of two tables with records named `prefix` and a number, a deletion and
// an edit, closed (so cached).
void MakeLibrary(const char* path, const std::string& prefix) {
  ASSERT_TRUE(CreateTestFile(path, {{"Items", 5, true}, {"Plain", 3, false}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open(path));
  for (int n = 0; n < 40; n++) {
    ASSERT_TRUE(database.Table(n % 2)->AddRecord((prefix + std::to_string(n)).c_str(), n));
  }
  TestTable& items = *database.Table(0);
  ASSERT_TRUE(items.MoveTo(3) && items.Delete() && items.Update());
  ASSERT_TRUE(items.MoveTo(5) && items.Edit());
  std::strcpy(items.Name, "Edited");
  ASSERT_TRUE(items.Update());
  ASSERT_TRUE(database.Close(nullptr));
}

// The cache of a library of the same layout and counts as the test's but other records, made by
// the engine (so its checksums hold), under the header of the library's own cache: the file's
// identity and its definition bytes, as a forger copies them.
void CacheOfAnotherUnderThisHeader() {
  constexpr const char* kOther = "C:\\Other\\Wexbridge.wdb";
  std::filesystem::create_directories(Host("C:\\Other"));
  MakeLibrary(kOther, "Other ");
  const std::vector<uint8_t> own = ReadFileBytes(CacheFile());
  const std::vector<uint8_t> other = ReadFileBytes(Host("C:\\Other\\wexbridge.wdb.cache"));
  const std::vector<uint8_t> library = ReadFileBytes(Host(kPath));
  // The header ends with the definition bytes, which begin as the library file does.
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  int64_t definitions = wdb_file::kHeaderBytes;
  for (int32_t t = 0; t < database.tables.count; t++) {
    definitions +=
        wdb_file::BlockBytes(database.Table(t)->fields.count, database.Table(t)->indexes.count);
  }
  database.modified = false;
  const auto begins = std::search(own.begin(), own.end(), library.begin(),
                                  library.begin() + wdb_file::kHeaderBytes);
  ASSERT_NE(begins, own.end());
  const size_t header = static_cast<size_t>(begins - own.begin() + definitions);
  ASSERT_LT(header, other.size());
  std::vector<uint8_t> forged(own.begin(), own.begin() + static_cast<long>(header));
  forged.insert(forged.end(), other.begin() + static_cast<long>(header), other.end());
  WriteAll(CacheFile(), forged);
}

class RecordCacheTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    MakeLibrary(kPath, "Name ");
    ASSERT_TRUE(std::filesystem::exists(CacheFile()));
  }

  // What an open sees, and whether it took the cache's sections.
  std::string OpenAndLook(bool* fromCache) {
    const int64_t before = WDB_RecordCache::SectionsTaken();
    TestDatabase database;
    if (!database.Open(kPath)) return "does not open";
    *fromCache = WDB_RecordCache::SectionsTaken() - before == database.tables.count;
    const std::string seen = Snapshot(database);
    database.modified = false;
    return seen;
  }

  // What a copy of the library opens as: the same library without its cache and journal.
  static std::string WithoutTheCache() {
    std::filesystem::create_directories(Host("C:\\Copy"));
    std::filesystem::copy_file(Host(kPath), Host("C:\\Copy\\Wexbridge.wdb"),
                               std::filesystem::copy_options::overwrite_existing);
    TestDatabase copy;
    if (!copy.Open("C:\\Copy\\Wexbridge.wdb")) return "the copy does not open";
    copy.modified = false;
    return Snapshot(copy);
  }

  std::string FromFile() {
    std::filesystem::remove(CacheFile());
    bool fromCache = true;
    const std::string seen = OpenAndLook(&fromCache);
    EXPECT_FALSE(fromCache);
    return seen;
  }
};

TEST_F(RecordCacheTest, AnOpenAfterACloseTakesTheCacheAndAnswersAsTheFile) {
  bool fromCache = false;
  const std::string cached = OpenAndLook(&fromCache);
  EXPECT_TRUE(fromCache);
  EXPECT_EQ(cached, FromFile());
  // An open that read the file writes the cache again at its close.
  {
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    ASSERT_TRUE(database.Close(nullptr));
  }
  EXPECT_TRUE(std::filesystem::exists(CacheFile()));
  EXPECT_EQ(OpenAndLook(&fromCache), cached);
  EXPECT_TRUE(fromCache);
}

// Closes after changes in place (plays, marks, additions) keep the cache in step through its
// journal: the next open takes every section, answers as the file does, and no close rewrote
// the cache.
TEST_F(RecordCacheTest, AChangeInPlaceLeavesTheCacheUsable) {
  const struct {
    const char* what;
    std::function<bool(TestDatabase&)> change;
  } kChanges[] = {
      {"an edit",
       [](TestDatabase& db) {
         TestTable& items = *db.Table(0);
         if (!items.MoveTo(7) || !items.Edit()) return false;
         items.Count += 1000;  // a play
         return items.Update();
       }},
      {"an edit of an indexed field",
       [](TestDatabase& db) {
         TestTable& items = *db.Table(0);
         if (!items.MoveTo(2) || !items.Edit()) return false;
         std::strcpy(items.Name, "Name 7");
         return items.Update();
       }},
      {"additions to both tables",
       [](TestDatabase& db) {
         return db.Table(0)->AddRecord("Name 7", 1) && db.Table(1)->AddRecord("New", 2);
       }},
      {"the same record twice and an addition",
       [](TestDatabase& db) {
         TestTable& plain = *db.Table(1);
         for (int i = 0; i < 2; i++) {
           if (!plain.MoveTo(0) || !plain.Edit()) return false;
           plain.Count++;
           if (!plain.Update()) return false;
         }
         return plain.AddRecord("Another", 3);
       }},
  };
  const std::vector<uint8_t> cache = ReadFileBytes(CacheFile());
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.what);
    {
      TestDatabase database;
      ASSERT_TRUE(database.Open(kPath));
      ASSERT_TRUE(c.change(database));
      ASSERT_TRUE(database.Close(nullptr));
    }
    EXPECT_EQ(ReadFileBytes(CacheFile()), cache);  // only the journal grew
    bool fromCache = false;
    const std::string seen = OpenAndLook(&fromCache);
    EXPECT_TRUE(fromCache);
    EXPECT_EQ(seen, WithoutTheCache());
  }
}

// A cache that does not match the file is not taken; a block of records damaged inside a cache
// that matches is read from the file instead, and a damaged index is built from the records, so
// the answers are the file's in every case.
TEST_F(RecordCacheTest, ACacheThatDoesNotProvablyMatchTheFileIsNeverTrusted) {
  const struct {
    const char* what;
    std::function<void()> spoil;
    int taken;  // 1: the sections are taken (their own checks pass), 0: not, -1: either
  } kCases[] = {
      {"a byte of a record changed in the cache",
       [] {
         std::vector<uint8_t> bytes = ReadFileBytes(CacheFile());
         bytes[bytes.size() - 100] ^= 0x20;  // inside the last table's records
         WriteAll(CacheFile(), bytes);
       },
       1},
      {"a byte in the middle changed",
       [] {
         std::vector<uint8_t> bytes = ReadFileBytes(CacheFile());
         bytes[bytes.size() / 2] ^= 0x01;
         WriteAll(CacheFile(), bytes);
       },
       -1},
      {"the cache cut short",
       [] {
         const std::vector<uint8_t> bytes = ReadFileBytes(CacheFile());
         WriteAll(CacheFile(), std::vector<uint8_t>(bytes.begin(), bytes.end() - 9));
       },
       0},
      {"the library changed in place",
       [] {
         TestDatabase database;
         ASSERT_TRUE(database.Open(kPath));
         ASSERT_TRUE(database.Table(1)->AddRecord("Added in place", 1));
         database.isOpen = false;  // as if the process died before closing
       },
       0},
      {"the library changed in place after a close that kept the cache",
       [] {
         {
           TestDatabase database;
           ASSERT_TRUE(database.Open(kPath));
           ASSERT_TRUE(database.Table(1)->AddRecord("Added in place", 1));
           ASSERT_TRUE(database.Close(nullptr));  // the cache's journal names this state
         }
         TestDatabase database;
         ASSERT_TRUE(database.Open(kPath));
         ASSERT_TRUE(database.Table(1)->AddRecord("Added after", 2));
         database.isOpen = false;  // the process died before closing
       },
       0},
      {"the cache no later than the library",
       [] {
         struct stat info;
         ASSERT_EQ(stat(Host(kPath).c_str(), &info), 0);
         const timespec times[2] = {info.st_atim, info.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, CacheFile().c_str(), times, 0), 0);
       },
       0},
      {"the cache in the tick of the library's modification", [] { CacheInTheTickOf(false); }, 0},
      {"the cache in the tick of the library's status change", [] { CacheInTheTickOf(true); }, 0},
      // An index is checked when first used, and built from the records when it fails.
      {"an index entry one past the last record, the checksums holding",
       [] { CacheWithIndexEntry(true); }, 1},
      {"an index entry before the first record, the checksums holding",
       [] { CacheWithIndexEntry(false); }, 1},
      {"another library's sections under the header of this one's cache",
       [] { CacheOfAnotherUnderThisHeader(); }, 0},
      {"a cache of another copy of the file",
       [] {
         const std::vector<uint8_t> library = ReadFileBytes(Host(kPath));
         std::filesystem::remove(Host(kPath));
         WriteAll(Host(kPath), library);
       },
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh library and cache
    c.spoil();
    bool fromCache = false;
    const std::string seen = OpenAndLook(&fromCache);
    if (c.taken >= 0) {
      EXPECT_EQ(fromCache, c.taken == 1);
    }
    EXPECT_EQ(seen, FromFile());
  }
}

// A cache or journal that is not the library owner's alone (another user's, or one its group or
// anyone may write) is not taken, even one that matches the file in every other way and one
// forged to answer wrongly under checksums that hold: it is told in the log, and the close puts a
// cache of the owner's alone in its place.
TEST_F(RecordCacheTest, ACacheNotTheOwnersAloneIsToldAndReplaced) {
  const auto forged = [] {
    // An index entry sent to another record: its checksums hold, its answers are wrong.
    std::filesystem::remove(CacheFile());
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    TestTable& items = *database.Table(0);
    WDB_IndexEntry& entry = items.indexes.items[0]->entries.items[0];
    entry.record = (entry.record + 1) % items.recordCount;
    ASSERT_TRUE(database.Close(nullptr));
  };
  const auto journalled = [] {
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    ASSERT_TRUE(database.Table(1)->AddRecord("In the journal", 1));
    ASSERT_TRUE(database.Close(nullptr));
    ASSERT_TRUE(std::filesystem::exists(Host("C:\\Lib\\wexbridge.wdb.cache.journal")));
  };
  // Another user's when this test may give a file away, else one anyone may write.
  const auto foreign = [](const std::filesystem::path& file) {
    if (chown(file.c_str(), 65534, 65534) != 0) {
      ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    }
  };
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::string told;  // the file the log names
  } kCases[] = {
      {"writable by anyone", [] { ASSERT_EQ(chmod(CacheFile().c_str(), 0666), 0); },
       "C:\\Lib\\Wexbridge.wdb.cache"},
      {"writable by its group", [] { ASSERT_EQ(chmod(CacheFile().c_str(), 0620), 0); },
       "C:\\Lib\\Wexbridge.wdb.cache"},
      {"another user's", [&] { foreign(CacheFile()); }, "C:\\Lib\\Wexbridge.wdb.cache"},
      {"forged and writable by anyone",
       [&] {
         forged();
         ASSERT_EQ(chmod(CacheFile().c_str(), 0646), 0);
       },
       "C:\\Lib\\Wexbridge.wdb.cache"},
      {"forged and another user's",
       [&] {
         forged();
         foreign(CacheFile());
       },
       "C:\\Lib\\Wexbridge.wdb.cache"},
      {"a journal writable by anyone",
       [&] {
         journalled();
         ASSERT_EQ(chmod(Host("C:\\Lib\\wexbridge.wdb.cache.journal").c_str(), 0666), 0);
       },
       "C:\\Lib\\Wexbridge.wdb.cache.journal"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh library and cache
    c.spoil();
    const std::string truth = WithoutTheCache();
    LogCaptureStart();
    bool fromCache = true;
    EXPECT_EQ(OpenAndLook(&fromCache), truth);
    const std::vector<std::string> lines = LogCaptured();
    LogCaptureStop();
    EXPECT_FALSE(fromCache);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "WDB_RecordCache - " + c.told + " is not the library owner's alone; not used"),
        1);
    {
      TestDatabase database;  // an open that reads the file writes the cache at its close
      ASSERT_TRUE(database.Open(kPath));
      ASSERT_TRUE(database.Close(nullptr));
    }
    struct stat info;
    ASSERT_EQ(stat(CacheFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 022, 0u);
    EXPECT_EQ(OpenAndLook(&fromCache), truth);
    EXPECT_TRUE(fromCache);
  }
}

// Random damage anywhere in a matching cache (bytes changed, the file cut): the open neither
// fails nor answers otherwise than the file. Under the sanitizers this also proves that no damage
// makes the reader step outside the cache.
TEST_F(RecordCacheTest, RandomDamageNeverChangesAnAnswer) {
  const std::vector<uint8_t> good = ReadFileBytes(CacheFile());
  const auto stamp = std::filesystem::last_write_time(CacheFile());
  const std::string truth = FromFile();
  std::mt19937 random(20261224);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> bytes = good;
    if (round % 5 == 4) {
      bytes.resize(random() % bytes.size());
    } else {
      for (int n = 1 + static_cast<int>(random() % 4); n > 0; n--) {
        bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
      }
    }
    WriteAll(CacheFile(), bytes);
    std::filesystem::last_write_time(CacheFile(), stamp);  // still later than the library
    bool fromCache = false;
    ASSERT_EQ(OpenAndLook(&fromCache), truth);
  }
}

}  // namespace
}  // namespace mervale_test
