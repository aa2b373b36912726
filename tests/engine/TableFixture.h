// Test helper: gives a table a record file without the database object. Records are built in the
// table's own record buffer, written to a fresh file in the test's working folder behind a
// filler header and followed by a margin of 0x01 bytes, and the table is pointed at the file.
// Single-threaded, like the tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/WDB_CTable.h"

namespace mervale_test {

// Owns the record file of one table. Use: define the table's fields, construct a TableFile,
// then Begin / Set / SetText / End for each record and Attach. The record buffer comes from
// WDB_CTable::AllocateRecordBuffer (std::calloc), so the table's destructor frees it. The file
// is closed when the TableFile goes; the table must not read records after that.
class TableFile {
 public:
  static constexpr int32_t kDataOffset = 40;  // filler bytes before record 0
  static constexpr int32_t kMarginRecords = 3;

  explicit TableFile(WDB_CTable& table, const std::string& fileName = "records.dat")
      : table_(table), path_(fileName) {
    EXPECT_TRUE(table_.AllocateRecordBuffer());
    file_ = std::fopen(path_.c_str(), "w+b");
    EXPECT_NE(file_, nullptr);
  }
  ~TableFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::remove(path_.c_str());
  }
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Starts a record: the table's buffer becomes all zero.
  void Begin() { std::memset(table_.recordBuffer, 0, static_cast<size_t>(table_.recordSize)); }
  // Stores `value` little-endian in the field's width (truncated to it).
  void Set(const char* field, int64_t value) {
    const int32_t index = table_.FindField(field);
    ASSERT_GE(index, 0) << field;
    const WDB_Field* f = table_.fields.items[index];
    for (int32_t i = 0; i < f->width; i++) {
      table_.recordBuffer[f->offset + i] =
          static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * (i % 8)));
    }
  }
  // Stores up to the field's width of `text` (no NUL when it fills the field).
  void SetText(const char* field, const char* text) {
    const int32_t index = table_.FindField(field);
    ASSERT_GE(index, 0) << field;
    const WDB_Field* f = table_.fields.items[index];
    std::memset(table_.recordBuffer + f->offset, 0, static_cast<size_t>(f->width));
    std::memcpy(table_.recordBuffer + f->offset, text,
                std::min(std::strlen(text), size_t(f->width)));
  }
  // Keeps the buffer as the next record.
  void End() {
    records_.insert(records_.end(), table_.recordBuffer, table_.recordBuffer + table_.recordSize);
  }
  // Forgets the records kept so far (the next Attach writes only the ones kept after this).
  void Clear() { records_.clear(); }
  // Writes the file from its start and points the table at it: file, dataOffset, recordCount;
  // cursor -1.
  void Attach() {
    ASSERT_EQ(std::fseek(file_, 0, SEEK_SET), 0);
    const std::vector<uint8_t> filler(kDataOffset, 0xEE);
    const std::vector<uint8_t> margin(static_cast<size_t>(kMarginRecords * table_.recordSize),
                                      0x01);
    const std::vector<uint8_t>* parts[] = {&filler, &records_, &margin};
    for (const std::vector<uint8_t>* part : parts) {
      if (part->empty()) continue;
      ASSERT_EQ(std::fwrite(part->data(), 1, part->size(), file_), part->size());
    }
    ASSERT_EQ(std::fflush(file_), 0);
    table_.file = file_;
    table_.dataOffset = kDataOffset;
    table_.recordCount =
        static_cast<int32_t>(records_.size() / static_cast<size_t>(table_.recordSize));
    ASSERT_TRUE(table_.LoadRecords());
    table_.current = -1;
  }
  // As a committed addition does: writes the buffer after the last record, counts it and puts
  // the cursor on it.
  void Append() {
    Overwrite(table_.recordCount);
    table_.recordCount++;
    table_.current = table_.recordCount - 1;
  }
  // As a committed edit does: writes the buffer over `record` and puts the cursor on it.
  void Overwrite(int32_t record) {
    ASSERT_TRUE(table_.WriteRecord(record, table_.recordBuffer));
    table_.current = record;
  }

 private:
  WDB_CTable& table_;
  std::string path_;
  FILE* file_ = nullptr;
  std::vector<uint8_t> records_;
};

}  // namespace mervale_test
