// WDB_FileFormat: the byte layout of the ".wdb" file (header, table definition blocks, field and
// index entries, margin bytes) and the one place where a header or a definition block is checked
// before the reader uses it or the writer stores it (doc/file_format.md lists the checks).
// Plain functions on plain data; no state, no lock.
#pragma once

#include <cstdint>
#include <vector>

struct WDB_Header;

namespace wdb_file {

inline constexpr int32_t kHeaderBytes = 40;
inline constexpr int32_t kBlockHeadBytes = 40;  // fixed part of a definition block
inline constexpr int32_t kFieldEntryBytes = 24;
inline constexpr int32_t kIndexEntryBytes = 4;
inline constexpr int32_t kNameBytes = 16;
inline constexpr uint8_t kMarginByte = 0x01;  // value of every byte of a fresh margin

// Limits that keep a damaged file from making the reader allocate or loop without bound. They
// lie far above anything the library schema declares (35 fields, 4488-byte records, 9 tables).
inline constexpr int32_t kMaxTables = 256;
inline constexpr int32_t kMaxFields = 1024;
inline constexpr int32_t kMaxRecordBytes = 256 * 1024;

// One field entry as stored: name, type code, width (the declared size of a text field).
struct FieldEntry {
  char name[kNameBytes] = {};
  int32_t type = 0;
  int32_t width = 0;
};

// One definition block, decoded. `indexes` holds the positions of the indexed fields.
struct Block {
  char name[kNameBytes] = {};
  int32_t dataOffset = 0;
  int32_t recordCount = 0;
  int32_t nextID = 0;
  int32_t margin = 0;
  std::vector<FieldEntry> fields;
  std::vector<int32_t> indexes;
};

// Bytes of a block with `fieldCount` fields and `indexCount` indexes: 40 + 24 F + 4 I.
int64_t BlockBytes(int64_t fieldCount, int64_t indexCount);

// Decodes the 40-byte fixed part into `block` (name, offsets, counts) and the two entry counts.
void DecodeBlockHead(const uint8_t* bytes, Block* block, int32_t* fieldCount, int32_t* indexCount);
// True when both entry counts lie within the limits, so the entries may be read.
[[nodiscard]] bool CheckEntryCounts(int32_t fieldCount, int32_t indexCount);
// Decodes the field entries and index entries that follow the fixed part (as many as the
// block's counts said; `bytes` holds exactly their BlockBytes - 40 bytes).
void DecodeBlockEntries(const uint8_t* bytes, int32_t fieldCount, int32_t indexCount, Block* block);
// The whole block as stored, BlockBytes(F, I) bytes.
std::vector<uint8_t> EncodeBlock(const Block& block);

// The counts of a block that change as records are added in place: recordCount, nextID and
// margin, adjacent at this offset within the block.
inline constexpr int32_t kBlockCountsOffset = 20;
inline constexpr int32_t kBlockCountsBytes = 12;
// The unit a disk writes whole even when the power fails during the write: bytes written
// within one such sector never reach the disk in part.
inline constexpr int64_t kAtomicSectorBytes = 512;
// The three counts as stored, kBlockCountsBytes bytes at `bytes`.
void EncodeBlockCounts(int32_t recordCount, int32_t nextID, int32_t margin, uint8_t* bytes);

// The check of a block's contents, shared by the reader and the writer so that every file the
// writer produces passes the reader. True when: the names are NUL-terminated; the counts, the
// identifier counter, the margin and the data offset are not negative; every type code is 1 to
// 7; a text field is 1 to kMaxRecordBytes wide; the record size is 1 to kMaxRecordBytes; every
// index names a field that exists, is named by no earlier field and has no other index; and the
// data area ends within a signed 32-bit offset. `recordSize` receives the sum of the widths
// (0 on failure).
[[nodiscard]] bool CheckBlock(const Block& block, int32_t* recordSize);
// Bytes of the table's data area: (recordCount + margin) x recordSize.
int64_t DataAreaBytes(int32_t recordCount, int32_t margin, int32_t recordSize);

void EncodeHeader(const WDB_Header& header, uint8_t* bytes);
void DecodeHeader(const uint8_t* bytes, WDB_Header* header);
// True when the table count lies within 0 to kMaxTables and the description is NUL-terminated.
[[nodiscard]] bool CheckHeader(const WDB_Header& header);

// One table's data area in the file: [start, start + bytes).
struct Area {
  int64_t start = 0;
  int64_t bytes = 0;
};
// True when every area begins at or after `definitionsEnd` and no two areas overlap.
[[nodiscard]] bool CheckLayout(int64_t definitionsEnd, std::vector<Area> areas);

}  // namespace wdb_file
