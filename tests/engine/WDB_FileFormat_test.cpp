// Tests of the ".wdb" layout: the bytes the writer produces, round trips through the reader, the
// writer's refusal of definitions the reader would refuse, and clean refusals of damaged files.

#include "engine/WDB_FileFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

// Builds small databases through the table classes, stores them at one path, then checks the raw
// bytes and what a fresh database object reads from them. A file is first stored with definitions
// alone, then opened again to receive its records, so the additions run against a table that came
// from disk. The damage tests keep one known image in good_, patch or cut a copy, write it over
// the file and try to open it. Byte positions are written out as plain numbers, so a change to the
// layout or to the test tables shifts nearly all of them.
constexpr const char* kPath = "C:\\Lib\\Wexbridge.wdb";

class FileFormatTest : public DatabaseTest {};

// Invariant guarded: a data area is recordCount records then margin x recordSize bytes of 0x01,
// directly after the definition blocks.
TEST_F(FileFormatTest, SmallTableHasTheDocumentedLayout) {
  {
    TestDatabase database;
    ASSERT_TRUE(database.Create(kPath));
    auto* table = new TestTable;
    ASSERT_TRUE(table->DefineTable("Pairs", 50) && table->AddField("ID", WDB_TYPE_ID, 0) &&
                table->AddField("Name", WDB_TYPE_STRING, 32) && table->AddIndex("ID"));
    ASSERT_TRUE(database.AddTable(table));
    // Nothing in this block calls Write, so the file opened below has to come from Close, with
    // both flags set by hand beforehand. The block ends first, so the two database objects never
    // hold the path together.
    database.isOpen = database.modified = true;
    ASSERT_TRUE(database.Close(nullptr));
  }
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  for (const char* name : {"one", "two", "three"})
    ASSERT_TRUE(database.Table(0)->AddRecord(name, 0));
  ASSERT_TRUE(database.Write(nullptr));

  const std::vector<uint8_t> bytes = ReadFileBytes(Host(kPath));
  // The header takes 40 bytes. The block takes 92: 40 fixed, 2 x 24 for the fields (name 16, type
  // 4, width 4) and 4 for the index. The data area has 3 + 50 = 53 slots of 36 bytes, 4 for the
  // identifier and 32 for the name.
  ASSERT_EQ(bytes.size(), 40u + 92u + 53u * 36u);
  EXPECT_EQ(Int32At(bytes, 0), 1);  // tableCount
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[40]), "Pairs");
  EXPECT_EQ(Int32At(bytes, 56), 132);  // dataOffset: right after the 92-byte block
  EXPECT_EQ(Int32At(bytes, 60), 3);    // recordCount
  EXPECT_EQ(Int32At(bytes, 64), 3);    // nextID
  EXPECT_EQ(Int32At(bytes, 68), 50);   // margin
  EXPECT_EQ(Int32At(bytes, 72), 2);    // fields
  EXPECT_EQ(Int32At(bytes, 76), 1);    // indexes
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[80]), "ID");
  EXPECT_EQ(Int32At(bytes, 96), WDB_TYPE_ID);
  EXPECT_EQ(Int32At(bytes, 100), 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[104]), "Name");
  EXPECT_EQ(Int32At(bytes, 120), WDB_TYPE_STRING);
  EXPECT_EQ(Int32At(bytes, 124), 32);
  EXPECT_EQ(Int32At(bytes, 128), 0);  // the index is on field 0
  // Identifiers count up from 0, so record n starts at 132 + 36n and holds n, while the stored
  // nextID is already 3.
  for (int32_t record = 0; record < 3; record++) {
    EXPECT_EQ(Int32At(bytes, 132 + 36 * record), record);
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[132 + 36 * 2 + 4]), "three");
  // The margin is 50 x 36 = 1800 bytes and runs to the end of the file, so it can be cut off from
  // the back.
  const std::vector<uint8_t> margin(bytes.end() - 1800, bytes.end());
  EXPECT_EQ(margin, std::vector<uint8_t>(1800, 0x01));
}

// A table with a field of every type, its record built byte by byte as the layout says.
struct MixedRecord {
  int32_t id, ref;
  uint8_t b;
  int16_t s;
  int32_t l;
  uint64_t q;
  // Initialising from a shorter literal fills the rest with zeros, so all 10 bytes can be copied
  // and compared. "nine char" with its NUL uses the field exactly.
  char t[10];
};

// Copies member by member because the stored record is packed and the struct is not: the short
// sits at odd offset 9 and the 64-bit value at 15. The widths 4 + 4 + 1 + 2 + 4 + 8 + 10 give the
// 33 bytes.
std::vector<uint8_t> StoredBytes(const MixedRecord& r) {
  std::vector<uint8_t> bytes(33, 0);
  std::memcpy(&bytes[0], &r.id, 4);
  std::memcpy(&bytes[4], &r.ref, 4);
  bytes[8] = r.b;
  std::memcpy(&bytes[9], &r.s, 2);
  std::memcpy(&bytes[11], &r.l, 4);
  std::memcpy(&bytes[15], &r.q, 8);
  std::memcpy(&bytes[23], r.t, 10);
  return bytes;
}

// Stops at the first refused step and returns false. Number fields pass width 0 and get their
// width from the type, as the reader test confirms. The index on T is added before the one on ID,
// so a reader that put indexes in field order would be noticed.
bool DefineMixed(WDB_CTable& table) {
  return table.DefineTable("Mixed", 4) && table.AddField("ID", WDB_TYPE_ID, 0) &&
         table.AddField("Ref", WDB_TYPE_FOREIGNID, 0) && table.AddField("B", WDB_TYPE_BYTE, 0) &&
         table.AddField("S", WDB_TYPE_SHORT, 0) && table.AddField("L", WDB_TYPE_LONG, 0) &&
         table.AddField("Q", WDB_TYPE_QWORD, 0) && table.AddField("T", WDB_TYPE_STRING, 10) &&
         table.AddIndex("T") && table.AddIndex("ID");
}

TEST_F(FileFormatTest, WrittenFileReadsBackExactlyAndRewritesToTheSameBytes) {
  {
    TestDatabase database;
    ASSERT_TRUE(database.Create(kPath));
    auto* mixed = new TestTable;
    ASSERT_TRUE(DefineMixed(*mixed) && database.AddTable(mixed));
    auto* plain = new TestTable;
    ASSERT_TRUE(plain->Define("Plain", 3, false) && database.AddTable(plain));
    database.isOpen = database.modified = true;
    ASSERT_TRUE(database.Close(nullptr));
  }
  // The values sit at the edges of their types, so a wrong width or a lost sign shows up. The id
  // members must run 0, 1, 2, 3, because they are never stored by the test but compared with what
  // the table assigned.
  const std::vector<MixedRecord> records = {
      {0, 7, 200, -5, -100000, 0x1122334455667788u, "nine char"},
      {1, -1, 0, 32767, 42, 0, "x"},
      {2, 0, 1, -32768, INT32_MIN, ~0ull, "Rock"},
      {3, 5, 255, 1, INT32_MAX, 9, ""}};
  {
    TestDatabase database;
    ASSERT_TRUE(database.Open(kPath));
    WDB_CTable* mixed = database.Table(0);
    for (const MixedRecord& r : records) {
      ASSERT_TRUE(mixed->AddNew());
      const std::vector<uint8_t> bytes = StoredBytes(r);
      // Starts at 1 to leave the ID field to the table. The field's own offset picks the source
      // bytes, so the setter receives exactly the packed form that is expected back.
      for (int32_t f = 1; f < mixed->fields.count; f++) {
        ASSERT_TRUE(mixed->SetFieldValue(f, &bytes[mixed->fields.items[f]->offset]));
      }
      ASSERT_TRUE(mixed->Update());
    }
    ASSERT_TRUE(database.Table(1)->AddRecord("plain", 9));
    // Deleting a middle record makes the rewrite close a gap, which deleting the last one would
    // not exercise.
    ASSERT_TRUE(mixed->MoveTo(1));
    ASSERT_TRUE(mixed->Delete() && mixed->Update());
    ASSERT_TRUE(database.Write(nullptr));
  }
  const std::vector<uint8_t> written = ReadFileBytes(Host(kPath));

  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  ASSERT_EQ(database.tables.count, 2);
  WDB_CTable* mixed = database.Table(0);
  EXPECT_STREQ(mixed->name, "Mixed");
  EXPECT_EQ(mixed->recordCount, 3);
  // The counter stays at 4 although three records remain, so the identifier of a deleted record is
  // not handed out again.
  EXPECT_EQ(mixed->nextID, 4);
  EXPECT_EQ(mixed->margin, 4);
  EXPECT_EQ(mixed->recordSize, 33);
  const struct {
    const char* name;
    int32_t type, width, offset;
  } expected[] = {{"ID", 1, 4, 0}, {"Ref", 2, 4, 4}, {"B", 3, 1, 8},  {"S", 4, 2, 9},
                  {"L", 5, 4, 11}, {"Q", 6, 8, 15},  {"T", 7, 10, 23}};
  ASSERT_EQ(mixed->fields.count, 7);
  for (int32_t f = 0; f < 7; f++) {
    const WDB_Field* field = mixed->fields.items[f];
    EXPECT_STREQ(field->name, expected[f].name);
    EXPECT_EQ(field->index, f);
    EXPECT_EQ(field->type, expected[f].type);
    EXPECT_EQ(field->width, expected[f].width);
    EXPECT_EQ(field->offset, expected[f].offset);
  }
  ASSERT_EQ(mixed->indexes.count, 2);
  EXPECT_EQ(mixed->indexes.items[0]->fieldIndex, 6);
  EXPECT_EQ(mixed->indexes.items[1]->fieldIndex, 0);
  // Positions 0, 1 and 2 now hold the original records 0, 2 and 3, each with its old identifier.
  const int kept[] = {0, 2, 3};
  for (int32_t i = 0; i < 3; i++) {
    ASSERT_TRUE(mixed->MoveTo(i));
    const std::vector<uint8_t> stored(mixed->recordBuffer, mixed->recordBuffer + 33);
    EXPECT_EQ(stored, StoredBytes(records[kept[i]])) << "record " << i;
  }
  // "Rock" was record 2 and is found at position 1, so the index has to refer to positions after
  // the rewrite, not before it.
  EXPECT_TRUE(mixed->SeekString("T", "ROCK"));
  EXPECT_EQ(mixed->current, 1);
  EXPECT_EQ(database.Table(1)->recordCount, 1);
  EXPECT_EQ(database.Table(1)->margin, 3);

  ASSERT_TRUE(database.Write(nullptr));
  // Nothing was changed since the open, so the second rewrite must reproduce every byte, margin
  // included.
  EXPECT_EQ(ReadFileBytes(Host(kPath)), written);
}

// An addition lies in the margin, uncounted by the file until the next rewrite; the next open
// takes it back (a process that died before rewriting loses nothing it added).
TEST_F(FileFormatTest, RecordAddedSinceTheLastRewriteIsUncountedButTakenBackOnOpen) {
  ASSERT_TRUE(CreateTestFile(kPath, {{"First", 5, false}}));
  TestDatabase database;
  ASSERT_TRUE(database.Open(kPath));
  // Taken before the addition, because the reader is expected to be exactly one past it.
  const int32_t nextID = database.Table(0)->nextID;
  ASSERT_TRUE(database.Table(0)->AddRecord("late", 3));

  // Read while the first database is still open: the record is already in the file although the
  // count at 40 + 20 = 60 is still 0.
  const std::vector<uint8_t> bytes = ReadFileBytes(Host(kPath));
  EXPECT_EQ(Int32At(bytes, wdb_file::kHeaderBytes + 20), 0);  // the block's recordCount
  TestDatabase reader;
  ASSERT_TRUE(reader.Open(kPath));
  WDB_CTable* table = reader.Table(0);
  // The first 4 bytes of the record are its identifier, so the name begins after them.
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[table->dataOffset + 4]), "late");
  EXPECT_EQ(table->recordCount, 1);
  EXPECT_EQ(table->nextID, nextID + 1);
  EXPECT_EQ(table->addedSinceWrite, 1);
  reader.modified = false;
}

// The writer refuses what the reader would refuse, so it never stores an unreadable file.
TEST_F(FileFormatTest, WriterRefusesDefinitionsTheReaderWouldRefuse) {
  const struct {
    const char* what;
    bool (*define)(WDB_CTable&);
  } cases[] = {
      {"no fields", [](WDB_CTable& t) { return t.DefineTable("T", 1); }},
      {"type 0",
       [](WDB_CTable& t) {
         return t.DefineTable("T", 1) && t.AddField("A", 0, 4) && t.AddField("B", 5, 0);
       }},
      {"type 8",
       [](WDB_CTable& t) {
         return t.DefineTable("T", 1) && t.AddField("A", 8, 4) && t.AddField("B", 5, 0);
       }},
      {"empty text",
       [](WDB_CTable& t) {
         return t.DefineTable("T", 1) && t.AddField("A", 7, 0) && t.AddField("B", 5, 0);
       }},
      {"two indexes on one field",
       [](WDB_CTable& t) {
         return t.DefineTable("T", 1) && t.AddField("A", 5, 0) && t.AddIndex("A") &&
                t.AddIndex("A");
       }},
  };
  // Each case starts without a log, so the expected line must come from its own Write. The result
  // of define is ignored: whether a bad step is refused at once or kept, the write has to fail.
  // Neither the target nor "new.wdb" beside it may remain.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("wdb.log");
    TestDatabase database;
    ASSERT_TRUE(database.Create(kPath));
    auto* table = new TestTable;
    ASSERT_TRUE(database.AddTable(table));
    (void)c.define(*table);
    database.isOpen = database.modified = true;
    EXPECT_FALSE(database.Write(nullptr));
    EXPECT_NE(ReadText("wdb.log").find("   Failed to write table def T\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Host(kPath)));
    EXPECT_FALSE(std::filesystem::exists(DriveFolder('C') / "Lib" / "new.wdb"));
    database.isOpen = false;
  }
}

// A valid file of two tables: "First" (margin 3, index on Name, 2 records) and "Second"
// (margin 2, 2 records). Blocks at 40 (116 bytes) and 156 (112 bytes); First's data at 268
// (5 x 40 bytes), Second's at 468 (4 x 40 bytes); 628 bytes in all.
class DamagedFileTest : public DatabaseTest {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so no case runs on a wrong image.
  // The three checks at the end pin the positions that the damage tables rely on.
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_TRUE(CreateTestFile(kPath, {{"First", 3, true}, {"Second", 2, false}}));
    {
      TestDatabase database;
      ASSERT_TRUE(database.Open(kPath));
      ASSERT_TRUE(database.Table(0)->AddRecord("alpha", 1));
      ASSERT_TRUE(database.Table(0)->AddRecord("beta", 2));
      ASSERT_TRUE(database.Table(1)->AddRecord("gamma", 3));
      ASSERT_TRUE(database.Table(1)->AddRecord("delta", 4));
      ASSERT_TRUE(database.Write(nullptr));
    }
    good_ = ReadFileBytes(Host(kPath));
    ASSERT_EQ(good_.size(), 628u);
    ASSERT_EQ(Int32At(good_, 56), 268);
    ASSERT_EQ(Int32At(good_, 172), 468);
  }

  // Opens the file holding `bytes`; a refused file leaves the database closed and empty.
  bool Opens(const std::vector<uint8_t>& bytes) {
    WriteAll(Host(kPath), bytes);
    TestDatabase database;
    const bool opened = database.Open(kPath);
    if (!opened) {
      EXPECT_EQ(database.tables.count, 0);
      EXPECT_EQ(database.file, nullptr);
      EXPECT_FALSE(database.isOpen);
    }
    database.modified = false;
    return opened;
  }

  std::vector<uint8_t> good_;
};

TEST_F(DamagedFileTest, DamagedCountsOffsetsAndEntriesAreRefused) {
  // The undamaged image must open, otherwise every refusal below would pass for the wrong reason.
  ASSERT_TRUE(Opens(good_));
  const struct {
    const char* what;
    size_t offset;
    int32_t value;
  } cases[] = {
      {"negative table count", 0, -1},
      {"huge table count", 0, 1000000},
      {"data offset negative", 56, -1},
      {"data offset in the header", 56, 0},
      {"data offset in the definitions", 56, 100},
      {"data offset past the end", 56, 1000000000},
      {"data offset over the next table", 56, 468},
      {"negative record count", 60, -1},
      {"huge record count", 60, INT32_MAX},
      {"records past the end", 60, 6},
      {"negative identifier counter", 64, -1},
      {"negative margin", 68, -1},
      {"margin over the next table", 68, 4},
      {"negative field count", 72, -1},
      {"huge field count", 72, 100000},
      {"no fields", 72, 0},
      {"negative index count", 76, -1},
      {"more indexes than fields", 76, 4},
      {"field type 0", 96, 0},
      {"field type 8", 96, 8},
      {"negative field type", 96, -5},
      {"text width 0", 124, 0},
      {"negative text width", 124, -1},
      {"huge text width", 124, 1000000},
      {"text width over the next table", 124, 33},
      {"index on field -1", 152, -1},
      {"index past the fields", 152, 3},
      {"second table inside the first's data", 172, 300},
      {"second table's records past the end", 176, 3},
  };
  // Each case changes one number in a fresh copy. Several are only just too large: margin 4 makes
  // First 6 x 40 = 240 bytes, ending at 508 beyond Second's start at 468; width 33 makes it 5 x 41
  // = 205 bytes, ending at 473; 3 records in Second need 5 x 40 = 200 bytes, ending at 668 of 628.
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good_;
    PutInt32At(bytes, c.offset, c.value);
    EXPECT_FALSE(Opens(bytes)) << c.what;
  }
  // Each length covers the whole text field, so no NUL is left inside it.
  const struct {
    const char* what;
    size_t offset;
    size_t length;
  } unterminated[] = {{"description", 12, 28}, {"table name", 40, 16}, {"field name", 80, 16}};
  for (const auto& c : unterminated) {
    std::vector<uint8_t> bytes = good_;
    std::memset(&bytes[c.offset], 'x', c.length);
    EXPECT_FALSE(Opens(bytes)) << c.what;
  }
}

TEST_F(DamagedFileTest, EveryTruncationIsRefused) {
  // Runs up to 627 bytes, so losing a single margin byte is already enough for a refusal.
  for (size_t length = 0; length < good_.size(); length++) {
    EXPECT_FALSE(Opens(std::vector<uint8_t>(good_.begin(), good_.begin() + length))) << length;
  }
}

// Random damage must never crash or read out of bounds (run under AddressSanitizer); a file
// that still opens must be walkable.
TEST_F(DamagedFileTest, RandomDamageNeverCrashes) {
  std::mt19937 random(20240607);
  // The range covers the header, both definition blocks and the first data byte, where damage
  // affects how the file is parsed.
  std::uniform_int_distribution<size_t> offset(0, 268);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 400; round++) {
    std::vector<uint8_t> bytes = good_;
    // One to four bytes are hit, depending on the round. A hit may land on a harmless letter or
    // repeat the old value, so opening is allowed here.
    for (int hits = 1 + round % 4; hits > 0; hits--)
      bytes[offset(random)] = static_cast<uint8_t>(byte(random));
    WriteAll(Host(kPath), bytes);
    TestDatabase database;
    if (!database.Open(kPath)) continue;
    for (int32_t t = 0; t < database.tables.count; t++) {
      WDB_CTable* table = database.tables.items[t];
      for (bool on = table->MoveFirst(nullptr, true); on; on = table->MoveNext(nullptr, true)) {
      }
    }
    database.modified = false;
  }
}

}  // namespace
}  // namespace mervale_test
