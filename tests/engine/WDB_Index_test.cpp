// Tests of WDB_Index: string keys, the order of the entries after a rebuild and after additions,
// what Find compares and where it leaves the cursor, and a randomised comparison of indexed
// seeks with the unindexed scan.

#include "engine/WDB_Index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/WDB_CTable.h"

#include "tests/engine/TableFixture.h"

namespace {

using mervale_test::TableFile;

// "Code" (signed 32-bit), "Path" (text of 12), "Short" (signed 16-bit, last in the record).
class Items : public WDB_CTable {
 public:
  int32_t Code = 0;
  char Path[12] = {};
  int16_t Short = 0;

  explicit Items(bool indexed) : WDB_CTable(nullptr) {
    EXPECT_TRUE(AddField("Code", WDB_TYPE_LONG, 0));
    EXPECT_TRUE(AddField("Path", WDB_TYPE_STRING, 12));
    EXPECT_TRUE(AddField("Short", WDB_TYPE_SHORT, 0));
    if (indexed) {
      EXPECT_TRUE(AddIndex("Code"));
      EXPECT_TRUE(AddIndex("Path"));
      EXPECT_TRUE(AddIndex("Short"));
    }
  }
  void ExchangeFields(bool toBuffer) override {
    BindField("Code", &Code, sizeof(Code), toBuffer);
    BindField("Path", Path, sizeof(Path), toBuffer);
    BindField("Short", &Short, sizeof(Short), toBuffer);
  }
  WDB_Index& Index(int32_t i) { return *indexes.items[i]; }
};

struct Item {
  int32_t code;
  const char* path;
  int16_t small;
};

// Writes the items as records 0, 1, ... and rebuilds the table's indexes.
void Fill(TableFile& file, WDB_CTable& table, const std::vector<Item>& items) {
  for (const Item& item : items) {
    file.Begin();
    file.Set("Code", item.code);
    file.SetText("Path", item.path);
    file.Set("Short", item.small);
    file.End();
  }
  file.Attach();
  table.RebuildIndexes();
}

std::vector<std::pair<int32_t, int32_t>> Entries(const WDB_Index& index) {
  std::vector<std::pair<int32_t, int32_t>> entries;
  for (int32_t i = 0; i < index.entries.count; i++) {
    entries.emplace_back(index.entries.items[i].key, index.entries.items[i].record);
  }
  return entries;
}

TEST(StringKey, SumsTheLowerCasedBytesAsSignedValues) {
  EXPECT_EQ(WDB_Index::StringKey("ABC"), 294);
  EXPECT_EQ(WDB_Index::StringKey("abc"), 294);
  EXPECT_EQ(WDB_Index::StringKey("Rock"), 431);
  EXPECT_EQ(WDB_Index::StringKey("rock"), 431);
  EXPECT_EQ(WDB_Index::StringKey(""), 0);
  EXPECT_EQ(WDB_Index::StringKey(nullptr), 0);
  EXPECT_EQ(WDB_Index::StringKey("\xC3\x89"), -61 - 119);  // bytes from 0x80 are negative
}

TEST(IndexRebuild, SortsBySignedKeyKeepingEqualKeysInRecordOrderAndSkippingDeleted) {
  Items table(true);
  TableFile file(table);
  Fill(file, table,
       {{5, "b", 0}, {5, "a", 0}, {3, "c", 0}, {-7, "d", 0}, {5, "e", 0}, {3, "f", 0}});
  ASSERT_TRUE(table.deleted.Add(4));
  table.RebuildIndexes();
  EXPECT_EQ(Entries(table.Index(0)),
            (std::vector<std::pair<int32_t, int32_t>>{{-7, 3}, {3, 2}, {3, 5}, {5, 0}, {5, 1}}));
  EXPECT_EQ(Entries(table.Index(1)).size(), 5u);
  EXPECT_EQ(table.current, 6);
  EXPECT_EQ(table.Code, 3);  // the bound members show the last record read
  EXPECT_STREQ(table.Path, "f");
}

TEST(IndexRebuild, ATableWithoutIndexesKeepsItsCursor) {
  Items table(false);
  TableFile file(table);
  Fill(file, table, {{1, "a", 0}, {2, "b", 0}});
  ASSERT_TRUE(table.MoveTo(0));
  table.RebuildIndexes();
  EXPECT_EQ(table.current, 0);
  EXPECT_EQ(table.Code, 1);
}

TEST(IndexRebuild, KeysANarrowNumberFieldByItsWidenedValue) {
  Items table(true);
  TableFile file(table);
  Fill(file, table, {{0, "", -2}, {0, "", 300}, {0, "", -300}});
  EXPECT_EQ(Entries(table.Index(2)),
            (std::vector<std::pair<int32_t, int32_t>>{{-300, 2}, {-2, 0}, {300, 1}}));
  ASSERT_TRUE(table.SeekLong("Short", -2));
  EXPECT_EQ(table.current, 0);
}

TEST(IndexFind, ComparesTheStoredTextAndLeavesTheCursorOnTheMatch) {
  Items table(true);
  TableFile file(table);
  Fill(file, table, {{1, "ba", 0}, {2, "AB", 0}, {3, "x", 0}});
  WDB_Index& paths = table.Index(1);
  ASSERT_TRUE(table.MoveTo(2));
  EXPECT_EQ(paths.Find(WDB_Index::StringKey("ab"), "ab"), 1);
  EXPECT_EQ(table.current, 1);
  EXPECT_EQ(table.Code, 2);
  ASSERT_TRUE(table.MoveTo(2));
  EXPECT_EQ(paths.Find(WDB_Index::StringKey("ab"), "abc"), -1);
  EXPECT_EQ(table.current, 2);
  EXPECT_EQ(table.Code, 3);
  EXPECT_EQ(paths.Find(WDB_Index::StringKey("ab"), nullptr), -1);
  EXPECT_EQ(table.Index(0).Find(3, nullptr), 2);
}

TEST(IndexAddCurrent, InsertsTheAppendedRecordInOrderAfterEqualKeys) {
  Items table(true);
  TableFile file(table);
  Fill(file, table, {{5, "a", 0}, {1, "b", 0}, {9, "c", 0}});
  file.Begin();
  file.Set("Code", 5);
  file.SetText("Path", "d");
  file.Append();  // record 3, the cursor on it
  table.Code = -1;
  for (int32_t i = 0; i < table.indexes.count; i++) ASSERT_TRUE(table.Index(i).AddCurrent());
  EXPECT_EQ(Entries(table.Index(0)),
            (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {5, 0}, {5, 3}, {9, 2}}));
  EXPECT_EQ(table.current, 3);
  EXPECT_EQ(table.Code, 5);  // read again from the file
  ASSERT_TRUE(table.SeekString("Path", "D"));
  EXPECT_EQ(table.current, 3);

  table.current = -1;
  EXPECT_FALSE(table.Index(0).AddCurrent());  // the cursor is on no record
  EXPECT_EQ(table.Index(0).entries.count, 4);
}

// Committing an edit takes the record's entries out of the lists directly and adds them again
// with AddCurrent; seeks must then find the new text, and still every other record.
TEST(IndexAddCurrent, ARecordReindexedAfterAnEditIsFoundByItsNewText) {
  Items table(true);
  TableFile file(table);
  Fill(file, table, {{1, "ab", 0}, {2, "cd", 0}, {3, "ba", 0}, {4, "dc", 0}});
  WDB_Index& paths = table.Index(1);
  for (int32_t i = 0; i < paths.entries.count; i++) {
    if (paths.entries.items[i].record == 0) {
      ASSERT_TRUE(paths.entries.RemoveAt(i));
    }
  }
  file.Begin();
  file.Set("Code", 1);
  file.SetText("Path", "BA");  // same key as before, now equal to record 2's text
  file.Overwrite(0);
  ASSERT_TRUE(paths.AddCurrent());
  ASSERT_TRUE(table.SeekString("Path", "ba"));
  EXPECT_EQ(table.current, 0);  // the first in record order now holding it
  EXPECT_FALSE(table.SeekString("Path", "ab"));
  for (const char* text : {"cd", "dc"}) {
    EXPECT_TRUE(table.SeekString("Path", text)) << text;
  }
}

// Random records drawn from few texts (case variants and anagrams collide on their keys) and
// few numbers, random deletions and additions: every indexed seek must land where the scan of
// an identical unindexed table over the same file lands.
TEST(IndexedSeek, AgreesWithTheUnindexedScanOnRandomTables) {
  const char* const texts[] = {"ab", "BA", "Ab", "abc", "cab", "bca", "x", "", "zz", "Zz", "y"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 25; round++) {
    SCOPED_TRACE(round);
    Items indexed(true);
    Items scanned(false);
    TableFile file(indexed, "random.dat");
    ASSERT_TRUE(scanned.AllocateRecordBuffer());
    const int32_t count = 1 + static_cast<int32_t>(random() % 60);
    std::vector<Item> items;
    for (int32_t i = 0; i < count; i++) {
      items.push_back({static_cast<int32_t>(random() % 7) - 3, texts[random() % 11],
                       static_cast<int16_t>(random() % 5)});
    }
    Fill(file, indexed, items);
    for (int32_t i = 0; i < count / 3; i++) {
      const int32_t record = static_cast<int32_t>(random() % count);
      ASSERT_TRUE(indexed.deleted.Add(record));
      ASSERT_TRUE(scanned.deleted.Add(record));
    }
    indexed.RebuildIndexes();
    for (int32_t i = 0; i < 3; i++) {  // additions after the rebuild go through AddCurrent
      file.Begin();
      file.Set("Code", static_cast<int32_t>(random() % 7) - 3);
      file.SetText("Path", texts[random() % 11]);
      file.Append();
      for (int32_t j = 0; j < indexed.indexes.count; j++)
        ASSERT_TRUE(indexed.Index(j).AddCurrent());
    }
    scanned.file = indexed.file;
    scanned.dataOffset = indexed.dataOffset;
    scanned.recordCount = indexed.recordCount;
    ASSERT_TRUE(scanned.LoadRecords());

    for (const char* text : texts) {
      SCOPED_TRACE(text);
      const bool found = indexed.SeekString("Path", text);
      ASSERT_EQ(found, scanned.SeekString("Path", text));
      if (found) {
        EXPECT_EQ(indexed.current, scanned.current);
      }
    }
    for (int32_t code = -4; code <= 4; code++) {
      SCOPED_TRACE(code);
      const bool found = indexed.SeekLong("Code", code);
      ASSERT_EQ(found, scanned.SeekLong("Code", code));
      if (found) {
        EXPECT_EQ(indexed.current, scanned.current);
      }
    }
  }
}

}  // namespace
