// Tests of the record store: the same random sessions of additions, edits, deletions, moves,
// seeks, queries, rewrites and reopenings answer exactly alike with the in-memory copy and
// without it (every read from the file), and leave the same bytes in the file; the copy gives
// back every stored byte, texts with bytes after their end included.

#include "engine/WDB_RecordStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/DatabaseFixture.h"

namespace mervale_test {
namespace {

const char* const kNames[] = {
    "", "a", "ab", "BA", "Rock", "rock", "x y z", "longer one", "zz", "Ab", "ROCK and more words"};

// Replays one random session on a database and writes down every answer it gives.
class Session {
 public:
  Session(const char* path, uint32_t seed) : path_(path), random_(seed) {}

  // The transcript of the whole session; empty `fault` when every step could be taken.
  std::string Run(int steps) {
    if (!CreateTestFile(path_, {{"Items", 5, true}, {"Plain", 3, false}})) return "no file";
    Reopen();
    for (int step = 0; step < steps; step++) {
      out_ << step << ": ";
      Step();
      out_ << "\n";
    }
    out_ << "end: " << db_->Close(nullptr) << "\n";
    db_.reset();
    return out_.str();
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

  void Reopen() {
    if (db_) out_ << "close " << db_->Close(nullptr) << " ";
    db_ = std::make_unique<TestDatabase>();
    out_ << "open " << db_->Open(path_) << " ";
    // The index on "ID" as well, declared in memory.
    TestTable* items = db_->Table(0);
    if (items->indexes.count == 1) out_ << "index " << items->AddIndex("ID") << " ";
  }

  void Describe(TestTable& table) {
    out_ << " | c=" << table.current << " n=" << table.recordCount << " id=" << table.nextID
         << " e=" << table.editMode << " [" << table.ID << "," << table.Name << "," << table.Count
         << "] ";
    if (table.recordBuffer != nullptr) {
      for (int32_t i = 0; i < table.recordSize; i++) out_ << int(table.recordBuffer[i]) << ".";
    }
  }

  void SetName(TestTable& table) {
    std::memset(table.Name, 0, sizeof(table.Name));
    std::strncpy(table.Name, kNames[Pick(11)], sizeof(table.Name) - 1);
    // Now and then bytes after the text's end, which the copy must give back as well.
    if (Pick(4) == 0) table.Name[sizeof(table.Name) - 2] = 'q';
  }

  void Step() {
    const int which = Pick(3) == 0 ? 1 : 0;
    TestTable& table = *db_->Table(which);
    const int32_t record = table.recordCount > 0 ? Pick(table.recordCount + 1) - 1 : 0;
    WDB_Query term;
    std::strcpy(term.fieldName, Pick(2) ? "Name" : "Count");
    term.op = Pick(2) ? opContains : opGT;
    const bool text = term.fieldName[0] == 'N';
    term.isString = text;
    term.value.text = text ? strdup(kNames[Pick(11)]) : nullptr;  // the term owns it
    if (!text) term.value.number = Pick(50);
    WDB_Query* query = Pick(2) ? &term : nullptr;
    const bool withDeleted = Pick(2);
    switch (Pick(14)) {
      case 0:
      case 1:
        if (!table.AddNew()) break;
        SetName(table);
        table.Count = Pick(100);
        out_ << "add " << table.Update();
        break;
      case 2:
        out_ << "edit " << table.MoveTo(record);
        if (!table.Edit()) break;
        SetName(table);
        table.Count = Pick(100);
        out_ << table.Update();
        break;
      case 3:
        out_ << "delete " << table.MoveTo(record) << table.Delete() << table.Update();
        break;
      case 4:
        out_ << "first " << table.MoveFirst(query, withDeleted);
        break;
      case 5:
        out_ << "next " << table.MoveNext(query, withDeleted);
        break;
      case 6:
        out_ << "prev " << table.MovePrev(query, withDeleted);
        break;
      case 7:
        out_ << "last " << table.MoveLast(query, withDeleted);
        break;
      case 8:
        out_ << "seek " << table.SeekString("Name", kNames[Pick(11)])
             << table.SeekLong("ID", Pick(40)) << table.SeekLong("Count", Pick(100));
        break;
      case 9: {
        VXList<WDB_Query*> terms;
        terms.Add(&term);
        VXList<int32_t> results;
        out_ << "query " << table.RunQuery(Pick(2) ? &terms : nullptr, &terms, &results) << " ";
        for (int32_t i = 0; i < results.count; i++) out_ << results.items[i] << ",";
        break;
      }
      case 10:
        out_ << "write " << db_->Write(nullptr) << " " << ReadText(Host(path_)).size();
        bytes_.push_back(ReadText(Host(path_)));
        break;
      case 11:
        Reopen();
        break;
      case 12: {
        // Another process opens the file as it is now, additions in the margins included.
        TestDatabase other;
        out_ << "peek " << other.Open(path_);
        for (int t = 0; t < other.tables.count; t++) {
          TestTable& peeked = *other.Table(t);
          for (bool on = peeked.MoveFirst(nullptr, false); on;
               on = peeked.MoveNext(nullptr, false)) {
            Describe(peeked);
          }
        }
        break;
      }
      default:
        out_ << "moveto " << table.MoveTo(record) << table.Refresh();
        break;
    }
    Describe(*db_->Table(which));  // a reopening replaced the tables
  }

 public:
  std::vector<std::string> bytes_;  // the file after each rewrite

 private:
  const char* path_;
  std::mt19937 random_;
  std::unique_ptr<TestDatabase> db_;
  std::ostringstream out_;
};

class RecordStoreTest : public DatabaseTest {
 protected:
  void TearDown() override {
    WDB_RecordStore::UseCopy(true);
    DatabaseTest::TearDown();
  }
};

TEST_F(RecordStoreTest, TheCopyAnswersAsTheFileDoesInRandomSessions) {
  std::filesystem::create_directories(DriveFolder('C') / "A");
  std::filesystem::create_directories(DriveFolder('C') / "B");
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    WDB_RecordStore::UseCopy(true);
    Session withCopy("C:\\A\\Wexbridge.wdb", seed);
    const std::string copied = withCopy.Run(400);
    WDB_RecordStore::UseCopy(false);
    Session fromFile("C:\\B\\Wexbridge.wdb", seed);
    const std::string read = fromFile.Run(400);
    std::istringstream a(copied), b(read);
    for (std::string lineA, lineB; std::getline(a, lineA) || std::getline(b, lineB);) {
      std::getline(b, lineB);
      ASSERT_EQ(lineA, lineB);
    }
    EXPECT_EQ(withCopy.bytes_, fromFile.bytes_);
    EXPECT_EQ(ReadText(Host("C:\\A\\wexbridge.wdb")), ReadText(Host("C:\\B\\wexbridge.wdb")));
  }
}

}  // namespace
}  // namespace mervale_test
