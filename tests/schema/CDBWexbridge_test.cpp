// Tests of the library database: the class of each table position, the exact layout of a new
// library file with its creation stamp, closing an opened library, and creation that must not
// replace an existing file.

#include "schema/CDBWexbridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/Paths.h"
#include "schema/LibraryTables.h"

#include "tests/support/TestEnvironment.h"

namespace mervale_test {
namespace {

// Runs a CDBWexbridge on real files in a test drive C: and compares what it reports with the raw
// bytes on disk. The fixture gives each test an empty C:\Lib. A test that needs a library makes it
// with Create, which leaves the object closed, and so has to call Open before it can use a table.
// ReadFile and Int32At look at the file without going through the database code, and RewriteLog
// reads the log that shows whether a close wrote the library.
constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";

// A file that cannot be opened gives an empty vector, not an error, so a size or content check has
// to come before any indexing.
std::vector<uint8_t> ReadFile(const char* libraryPath) {
  std::ifstream in(platform::HostPath(libraryPath), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copying four bytes works at any alignment and takes them in the host's byte order. The offset is
// not checked: offset + 4 must lie within the bytes, which the layout test ensures by asserting
// the file size first.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

class CDBWexbridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDrive('C');
    std::filesystem::create_directories(DriveFolder('C') / "Lib");
    // The log lies in the working directory, not on drive C:, so ResetDrive leaves it and lines of
    // an earlier test would stay.
    std::filesystem::remove("wdb.log");
    platform::ResetDiskSpace();
  }
  // Only the layout test fixes the time, but the reset runs after each test, even one stopped by a
  // failed ASSERT, so the fixed time cannot reach the next one.
  void TearDown() override { SetFixedTime(-1); }
};

TEST_F(CDBWexbridgeTest, TablePositionsMapToTheNineClasses) {
  CDBWexbridge database;
  // Valid positions are 0 to 8; the values just outside on both sides give null.
  EXPECT_EQ(database.CreateTableClass(-1), nullptr);
  EXPECT_EQ(database.CreateTableClass(9), nullptr);
  std::unique_ptr<WDB_CTable> songs(database.CreateTableClass(0));
  std::unique_ptr<WDB_CTable> burnFails(database.CreateTableClass(3));
  std::unique_ptr<WDB_CTable> genres(database.CreateTableClass(8));
  EXPECT_NE(dynamic_cast<CTSongs*>(songs.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTBurnFails*>(burnFails.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTGenres*>(genres.get()), nullptr);
  // A table made by position belongs to no database and has no fields until a definition is built
  // or read.
  EXPECT_EQ(songs->database, nullptr);
  EXPECT_EQ(songs->fields.count, 0);
}

// A library created on 2002-03-07 at 09:05 local time: nine blocks at 40 to 2103, the songs'
// data at 2104 (records of 4488 bytes), 575,504 bytes of empty tables and margins.
TEST_F(CDBWexbridgeTest, NewLibraryFileHasTheDocumentedLayout) {
  std::tm local{};
  local.tm_year = 2002 - 1900;
  // Months count from 0, so 2 is March. The -1 in tm_isdst below lets mktime work out summer time
  // itself.
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_isdst = -1;
  SetFixedTime(static_cast<int64_t>(std::mktime(&local)));
  {
    CDBWexbridge database;
    ASSERT_TRUE(database.Create(kPath));
    EXPECT_FALSE(database.isOpen);
    EXPECT_EQ(database.tables.count, 0);
  }
  const std::vector<uint8_t> bytes = ReadFile(kPath);
  ASSERT_EQ(bytes.size(), 575504u);
  EXPECT_EQ(Int32At(bytes, 0), 9);
  // The stamp is packed in decimal: 2002 * 10000 + 3 * 100 + 7 for the date, and 9 * 100 + 5 = 905
  // for the time.
  EXPECT_EQ(Int32At(bytes, 4), 20020307);
  EXPECT_EQ(Int32At(bytes, 8), 905);
  // The text fills bytes 12 to 39, the end of the 40-byte header: 10 characters and 18 zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[12]), 28),
            std::string("Alpha beta") + std::string(18, '\0'));

  const struct {
    const char* name;
    int32_t margin, recordSize;
    int classIndex;
  } tables[] = {{"Songs", 100, 4488, 0},  {"Sources", 50, 264, 1},  {"Burns", 50, 20, 2},
                {"BurnFails", 50, 24, 3}, {"Playlists", 50, 40, 4}, {"PlaylistCats", 50, 36, 5},
                {"Artists", 100, 264, 6}, {"Albums", 100, 524, 7},  {"Genres", 100, 266, 8}};
  CDBWexbridge database;
  ASSERT_TRUE(database.Open(kPath));
  ASSERT_EQ(database.tables.count, 9);
  // Running totals that predict where each table's definition and its first record lie,
  // independently of the offsets the file states.
  int64_t block = 40;
  int64_t data = 2104;
  for (int i = 0; i < 9; i++) {
    WDB_CTable* table = database.tables.items[i];
    SCOPED_TRACE(tables[i].name);
    EXPECT_STREQ(table->name, tables[i].name);
    // Byte 16 of a definition block holds the file position of that table's first record.
    EXPECT_EQ(Int32At(bytes, block + 16), data);
    EXPECT_EQ(table->dataOffset, data);
    EXPECT_EQ(table->recordCount, 0);
    EXPECT_EQ(table->nextID, 0);
    EXPECT_EQ(table->margin, tables[i].margin);
    EXPECT_EQ(table->recordSize, tables[i].recordSize);
    // A block has 40 fixed bytes, 24 for each field and 4 for each index. Songs takes 40 + 24 * 35
    // + 4 * 3 = 892, so Sources starts at 932.
    block += 40 + 24 * table->fields.count + 4 * table->indexes.count;
    // An empty table still takes its margin in the file: 100 * 4488 = 448800 bytes for Songs,
    // which puts the data of Sources at 450904.
    data += static_cast<int64_t>(tables[i].margin) * tables[i].recordSize;
  }
  EXPECT_EQ(block, 2104);
  EXPECT_EQ(data, 575504);
  EXPECT_NE(dynamic_cast<CTBurnFails*>(database.tables.items[3]), nullptr);
  EXPECT_NE(dynamic_cast<CTGenres*>(database.tables.items[8]), nullptr);
  // The first and the last byte of the empty record space hold 1, not 0.
  EXPECT_EQ(bytes[2104], 0x01);
  EXPECT_EQ(bytes.back(), 0x01);
}

std::string RewriteLog() {
  std::ifstream log("wdb.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(log), {});
}

// A close rewrites only when something changed that only a rewrite can store (a deletion, a
// definition), or when the library moves to another folder. Edits and additions are committed
// in place: after them the close writes at most the counts of the additions, and a reader that
// follows the format (the counts, nothing taken back) sees every one.
TEST_F(CDBWexbridgeTest, CloseRewritesOnlyWhatMustBeRewritten) {
  const auto addSong = [](CDBWexbridge& db) {
    WDB_CTable* songs = db.FindTable("Songs");
    return songs->AddNew() && songs->Update();
  };
  const auto editFirstSong = [](CDBWexbridge& db, uint32_t flags) {
    auto* songs = static_cast<CTSongs*>(db.FindTable("Songs"));
    if (!songs->MoveFirst(nullptr, false) || !songs->Edit()) return false;
    songs->Plays++;
    songs->Flags = flags;
    return songs->Update();
  };
  const struct {
    const char* what;
    std::function<bool(CDBWexbridge&)> change;  // on the opened library
    const char* target;
    bool rewritten;
    int32_t songsAfter;  // songs a reader of the format counts after the close
  } kCases[] = {
      {"nothing", [](CDBWexbridge&) { return true; }, nullptr, false, 1},
      {"target in its own folder", [](CDBWexbridge&) { return true; }, "C:\\Lib\\x.wdb", false, 1},
      {"a save, then nothing", [](CDBWexbridge& db) { return db.Write(nullptr); }, nullptr, false,
       1},
      {"an addition", addSong, nullptr, false, 2},
      {"three additions",
       [&](CDBWexbridge& db) { return addSong(db) && addSong(db) && addSong(db); }, nullptr, false,
       4},
      {"an edit (a play)", [&](CDBWexbridge& db) { return editFirstSong(db, 0); }, nullptr, false,
       1},
      {"a mark, then its restore",
       [&](CDBWexbridge& db) { return editFirstSong(db, 0x80000000u) && editFirstSong(db, 0); },
       nullptr, false, 1},
      {"an edit and an addition",
       [&](CDBWexbridge& db) { return editFirstSong(db, 0) && addSong(db); }, nullptr, false, 2},
      {"an addition in a batch",
       [&](CDBWexbridge& db) {
         db.BeginBatch();
         return addSong(db) && db.EndBatch();
       },
       nullptr, false, 2},
      {"a deletion",
       [](CDBWexbridge& db) {
         WDB_CTable* songs = db.FindTable("Songs");
         return songs->MoveFirst(nullptr, false) && songs->Delete() && songs->Update();
       },
       nullptr, true, 0},
      {"a new field", [](CDBWexbridge& db) { return db.FindTable("Burns")->AddField("X", 5, 0); },
       nullptr, true, 1},
      {"another folder", [](CDBWexbridge&) { return true; }, "D:\\Moved\\x.wdb", true, 1},
  };
  constexpr size_t kSongCounts = 40 + 20;  // the songs' recordCount, nextID, margin
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(platform::HostPath("C:\\Lib"));
    std::filesystem::remove_all(platform::HostPath("D:\\Moved"));
    std::filesystem::create_directories(platform::HostPath("C:\\Lib"));
    std::filesystem::create_directories(platform::HostPath("D:\\Moved"));
    {
      CDBWexbridge database;
      ASSERT_TRUE(database.Create(kPath));
      ASSERT_TRUE(database.Open(kPath));
      WDB_CTable* songs = database.FindTable("Songs");
      ASSERT_TRUE(songs->AddNew() && songs->Update());
      ASSERT_TRUE(database.Close(nullptr));
    }
    CDBWexbridge database;
    ASSERT_TRUE(database.Open(kPath));
    ASSERT_TRUE(c.change(database));
    const std::filesystem::path file = platform::HostPath(kPath);
    const std::vector<uint8_t> before = ReadFile(kPath);
    const std::string logBefore = RewriteLog();
    ASSERT_TRUE(database.Close(c.target));
    const bool wrote = RewriteLog().size() > logBefore.size();
    EXPECT_EQ(wrote, c.rewritten);
    const std::vector<uint8_t> after =
        ReadFile(c.target != nullptr && c.rewritten ? "D:\\Moved\\wexbridge.wdb" : kPath);
    ASSERT_GE(after.size(), kSongCounts + 12);
    EXPECT_EQ(Int32At(after, kSongCounts), c.songsAfter);
    if (c.rewritten) continue;
    EXPECT_FALSE(std::filesystem::exists(platform::HostPath("C:\\Lib\\new.wdb")));
    // The counts are all the close wrote, and the margin gave up the slots the additions took.
    std::vector<uint8_t> counts(after.begin() + kSongCounts, after.begin() + kSongCounts + 12);
    std::vector<uint8_t> expected = before;
    std::copy(counts.begin(), counts.end(), expected.begin() + kSongCounts);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(Int32At(after, kSongCounts + 4), c.songsAfter);
    EXPECT_EQ(Int32At(after, kSongCounts + 8),
              Int32At(before, kSongCounts + 8) - (c.songsAfter - Int32At(before, kSongCounts)));
  }
  // The moved library is in the other folder, the old file gone.
  EXPECT_TRUE(std::filesystem::exists(platform::HostPath("D:\\Moved\\wexbridge.wdb")));
  EXPECT_FALSE(std::filesystem::exists(platform::HostPath(kPath)));
}

// A file that exists but could not be opened (damaged, perhaps recoverable) is never replaced by
// a new empty library.
TEST_F(CDBWexbridgeTest, CreateDoesNotReplaceAnExistingFile) {
  const std::string damaged = "not a library";
  std::ofstream(platform::HostPath(kPath), std::ios::binary) << damaged;
  CDBWexbridge database;
  EXPECT_FALSE(database.Open(kPath));
  // Uses the same object after its failed Open, which must leave it closed and without tables.
  EXPECT_FALSE(database.Create(kPath));
  EXPECT_FALSE(database.isOpen);
  EXPECT_EQ(database.tables.count, 0);
  const std::vector<uint8_t> bytes = ReadFile(kPath);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), damaged);
  EXPECT_FALSE(std::filesystem::exists(DriveFolder('C') / "Lib" / "new.wdb"));
}

// Random damage to the nine definitions of a library holding songs never crashes or reads out of
// bounds (run under AddressSanitizer); a library that still opens can be walked and searched.
TEST_F(CDBWexbridgeTest, DamagedLibraryNeverCrashes) {
  {
    CDBWexbridge creator;
    ASSERT_TRUE(creator.Create(kPath));
    CDBWexbridge database;
    ASSERT_TRUE(database.Open(kPath));
    auto* songs = static_cast<CTSongs*>(database.FindTable("Songs"));
    for (int i = 0; i < 3; i++) {
      ASSERT_TRUE(songs->AddNew());
      std::snprintf(songs->Title, sizeof(songs->Title), "Title %d", i);
      std::snprintf(songs->FilePath, sizeof(songs->FilePath), "C:\\Music\\%d.mp3", i);
      ASSERT_TRUE(songs->Update());
    }
    ASSERT_TRUE(database.Close(nullptr));
  }
  const std::vector<uint8_t> good = ReadFile(kPath);
  // The fixed seed repeats the same damage on every run with the same standard library, so a
  // failing round can be found again.
  std::mt19937 random(7);
  // Covers the 40-byte header and the nine definitions; the records from 2104 on stay intact.
  std::uniform_int_distribution<size_t> offset(0, 2103);
  std::uniform_int_distribution<int> byte(0, 255);
  int opened = 0;
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> bytes = good;
    // One, two or three hits in turn. A hit can fall on an earlier one or write the value already
    // there, so a round may change less.
    for (int hits = 1 + round % 3; hits > 0; hits--) {
      bytes[offset(random)] = static_cast<uint8_t>(byte(random));
    }
    std::ofstream(platform::HostPath(kPath), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    CDBWexbridge database;
    // Refusing a damaged file is a valid result; only the files that open go on to the walk.
    if (!database.Open(kPath)) continue;
    opened++;
    // The loop uses the count of the opened database, not 9, since the table count at offset 0 is
    // among the bytes that can be hit.
    for (int32_t t = 0; t < database.tables.count; t++) {
      WDB_CTable* table = database.tables.items[t];
      for (bool on = table->MoveFirst(nullptr, true); on; on = table->MoveNext(nullptr, true)) {
      }
      (void)table->SeekString("FilePath", "C:\\Music\\1.mp3");
      (void)table->SeekLong("SongID", 2);
    }
    database.modified = false;
  }
  EXPECT_GT(opened, 0);  // names and texts can change without making the file unreadable
}

TEST_F(CDBWexbridgeTest, CreateWhoseWriteFailsReportsIt) {
  CDBWexbridge database;
  // SetUp makes only C:\Lib, so the folder of this path does not exist and the file cannot be
  // written.
  EXPECT_FALSE(database.Create("C:\\Missing\\Wexbridge.wdb"));
  EXPECT_FALSE(database.isOpen);
  EXPECT_EQ(database.tables.count, 0);
}

}  // namespace
}  // namespace mervale_test
