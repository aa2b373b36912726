// Test helper for the database tests: a small table class with three bound members, a database
// whose every table position maps to it, a fixture that starts each test from empty drives, a
// still clock and working disk space, and helpers to read and damage files. Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include "tests/support/TestEnvironment.h"

namespace mervale_test {

// Fields "ID" (identifier), "Name" (text of 32) and "Count" (32-bit), bound to the members of
// the same names when the definition has them.
class TestTable : public WDB_CTable {
 public:
  int32_t ID = 0;
  char Name[32] = {};
  int32_t Count = 0;

  TestTable() : WDB_CTable(nullptr) {}
  // Binds a member only to a field of exactly its size: a definition read from a damaged file
  // may give a field of the same name another width.
  void ExchangeFields(bool toBuffer) override {
    Bind("ID", &ID, sizeof(ID), toBuffer);
    Bind("Name", Name, sizeof(Name), toBuffer);
    Bind("Count", &Count, sizeof(Count), toBuffer);
  }
  // Defines the three fields; `indexName` adds an index on "Name", `indexID` one on "ID".
  bool Define(const char* tableName, int32_t tableMargin, bool indexName, bool indexID = false) {
    return DefineTable(tableName, tableMargin) && AddField("ID", WDB_TYPE_ID, 0) &&
           AddField("Name", WDB_TYPE_STRING, 32) && AddField("Count", WDB_TYPE_LONG, 0) &&
           (!indexID || AddIndex("ID")) && (!indexName || AddIndex("Name"));
  }
  void Bind(const char* field, void* member, size_t size, bool toBuffer) {
    const int32_t index = FindField(field);
    if (index >= 0 && GetFieldSize(index) == static_cast<int32_t>(size)) {
      BindField(field, member, toBuffer);
    }
  }
  // Adds one record through AddNew and Update.
  bool AddRecord(const char* name, int32_t count) {
    if (!AddNew()) return false;
    std::memset(Name, 0, sizeof(Name));
    std::strncpy(Name, name, sizeof(Name) - 1);
    Count = count;
    return Update();
  }
};

// Every table position below `classes` is a TestTable.
class TestDatabase : public WDB_CDatabase {
 public:
  int classes = 4;
  WDB_CTable* CreateTableClass(int index) override {
    return index >= 0 && index < classes ? new TestTable : nullptr;
  }
  TestTable* Table(int index) { return static_cast<TestTable*>(tables.items[index]); }
};

struct TableSpec {
  const char* name;
  int32_t margin;
  bool indexName;
};

// Writes a new database file at `path` holding empty tables, as a library creation does.
inline bool CreateTestFile(const char* path, const std::vector<TableSpec>& layouts) {
  TestDatabase database;
  if (!database.Create(path)) return false;
  std::strcpy(database.header.description, "Test");
  for (const TableSpec& layout : layouts) {
    auto* table = new TestTable;
    if (!table->Define(layout.name, layout.margin, layout.indexName) || !database.AddTable(table)) {
      delete table;
      return false;
    }
  }
  database.isOpen = true;
  database.modified = true;
  return database.Close(nullptr);
}

inline std::filesystem::path Host(const char* libraryPath) {
  return platform::HostPath(libraryPath);
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

inline void PutInt32At(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// How often `part` occurs in `text`.
inline int Occurrences(const std::string& text, const std::string& part) {
  int found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) found++;
  return found;
}

// Each test starts with empty C: and D: drives, no engine log in the working folder, no armed
// fault, the real clock and the real disk space.
class DatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetDrive('C');
    ResetDrive('D');
    std::filesystem::create_directories(DriveFolder('C') / "Lib");
    std::filesystem::remove("wdb.log");
    std::filesystem::remove("wdb.log.1");
    platform::ClearFaults();
    platform::ResetDiskSpace();
    SetFixedTime(-1);
  }
  void TearDown() override {
    platform::ClearFaults();
    platform::ResetDiskSpace();
  }
};

}  // namespace mervale_test
