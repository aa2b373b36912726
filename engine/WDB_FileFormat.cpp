// WDB_FileFormat: encoding and decoding of the ".wdb" header and definition blocks (numbers
// little-endian, texts NUL-terminated in fixed sizes) and the checks shared by reader and
// writer. Plain functions, no state.

#include "engine/WDB_FileFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_Field.h"

namespace wdb_file {
namespace {

// Shifting makes the byte order independent of the machine, and `at` needs no alignment. 258 is
// stored as 02 01 00 00, and -1 as four FF bytes.
void PutInt32(uint8_t* at, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(bits);
  at[1] = static_cast<uint8_t>(bits >> 8);
  at[2] = static_cast<uint8_t>(bits >> 16);
  at[3] = static_cast<uint8_t>(bits >> 24);
}

int32_t GetInt32(const uint8_t* at) {
  // Each byte is widened to unsigned before its shift. As a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  const uint32_t bits = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                        (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
  return static_cast<int32_t>(bits);
}

bool IsTerminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

bool CheckField(const FieldEntry& field) {
  if (!IsTerminated(field.name, kNameBytes)) return false;
  if (field.type < WDB_TYPE_ID || field.type > WDB_TYPE_STRING) return false;
  // The stored width of a number type is not checked, because WDB_FieldWidth ignores it and
  // returns the fixed width.
  if (field.type != WDB_TYPE_STRING) return true;
  return field.width >= 1 && field.width <= kMaxRecordBytes;
}

// An index must name an existing field that no earlier field shares its name with (the reader
// declares indexes by name) and that carries no other index.
bool CheckIndexes(const Block& block) {
  const int32_t fieldCount = static_cast<int32_t>(block.fields.size());
  for (size_t i = 0; i < block.indexes.size(); i++) {
    const int32_t position = block.indexes[i];
    // Must come before the name comparison below, which uses the position as a subscript.
    if (position < 0 || position >= fieldCount) return false;
    for (size_t j = 0; j < i; j++) {
      if (block.indexes[j] == position) return false;
    }
    // With fields A, B, A, an index on position 0 passes and one on position 2 is refused. strcmp
    // relies on CheckBlock having run CheckField, and so the NUL test, on every field first.
    for (int32_t earlier = 0; earlier < position; earlier++) {
      if (std::strcmp(block.fields[earlier].name, block.fields[position].name) == 0) return false;
    }
  }
  return true;
}

}  // namespace

int64_t BlockBytes(int64_t fieldCount, int64_t indexCount) {
  return kBlockHeadBytes + kFieldEntryBytes * fieldCount + kIndexEntryBytes * indexCount;
}

// Nothing is validated here. The two counts stay outside the block until the entries are read, and
// the caller passes them through CheckEntryCounts before sizing a buffer by them.
void DecodeBlockHead(const uint8_t* bytes, Block* block, int32_t* fieldCount, int32_t* indexCount) {
  std::memcpy(block->name, bytes, kNameBytes);
  block->dataOffset = GetInt32(bytes + 16);
  block->recordCount = GetInt32(bytes + 20);
  block->nextID = GetInt32(bytes + 24);
  block->margin = GetInt32(bytes + 28);
  *fieldCount = GetInt32(bytes + 32);
  *indexCount = GetInt32(bytes + 36);
}

bool CheckEntryCounts(int32_t fieldCount, int32_t indexCount) {
  return fieldCount >= 0 && fieldCount <= kMaxFields && indexCount >= 0 && indexCount <= fieldCount;
}

void DecodeBlockEntries(const uint8_t* bytes, int32_t fieldCount, int32_t indexCount,
                        Block* block) {
  // The counts must already be checked: a negative one would turn into a huge size in the cast.
  block->fields.assign(static_cast<size_t>(fieldCount), FieldEntry{});
  for (FieldEntry& field : block->fields) {
    std::memcpy(field.name, bytes, kNameBytes);
    field.type = GetInt32(bytes + 16);
    field.width = GetInt32(bytes + 20);
    bytes += kFieldEntryBytes;
  }
  block->indexes.assign(static_cast<size_t>(indexCount), 0);
  for (int32_t& position : block->indexes) {
    position = GetInt32(bytes);
    bytes += kIndexEntryBytes;
  }
}

// `bytes` points at the counts within the block head, not at its start. The order must match what
// DecodeBlockHead reads at offsets 20, 24 and 28.
void EncodeBlockCounts(int32_t recordCount, int32_t nextID, int32_t margin, uint8_t* bytes) {
  PutInt32(bytes, recordCount);
  PutInt32(bytes + 4, nextID);
  PutInt32(bytes + 8, margin);
}

std::vector<uint8_t> EncodeBlock(const Block& block) {
  std::vector<uint8_t> bytes(
      static_cast<size_t>(BlockBytes(static_cast<int64_t>(block.fields.size()),
                                     static_cast<int64_t>(block.indexes.size()))),
      0);
  uint8_t* at = bytes.data();
  // The whole fixed size is copied, including what follows the NUL, so the caller pads the name
  // with zeros to keep stray memory out of the file.
  std::memcpy(at, block.name, kNameBytes);
  PutInt32(at + 16, block.dataOffset);
  EncodeBlockCounts(block.recordCount, block.nextID, block.margin, at + kBlockCountsOffset);
  PutInt32(at + 32, static_cast<int32_t>(block.fields.size()));
  PutInt32(at + 36, static_cast<int32_t>(block.indexes.size()));
  at += kBlockHeadBytes;
  for (const FieldEntry& field : block.fields) {
    std::memcpy(at, field.name, kNameBytes);
    PutInt32(at + 16, field.type);
    PutInt32(at + 20, field.width);
    at += kFieldEntryBytes;
  }
  for (int32_t position : block.indexes) {
    PutInt32(at, position);
    at += kIndexEntryBytes;
  }
  return bytes;
}

// Shared by ReadDefinition and WriteDefinition. `recordSize` is set only on success and is 0 after
// any refusal.
bool CheckBlock(const Block& block, int32_t* recordSize) {
  *recordSize = 0;
  if (!IsTerminated(block.name, kNameBytes)) return false;
  if (block.dataOffset < 0 || block.recordCount < 0 || block.nextID < 0 || block.margin < 0) {
    return false;
  }
  if (!CheckEntryCounts(static_cast<int32_t>(block.fields.size()),
                        static_cast<int32_t>(block.indexes.size()))) {
    return false;
  }
  // Summed in 64 bits and narrowed only after the limit test. An ID, a 20-byte text and a byte
  // field give 4 + 20 + 1 = 25.
  int64_t size = 0;
  for (const FieldEntry& field : block.fields) {
    if (!CheckField(field)) return false;
    size += WDB_FieldWidth(field.type, field.width);
  }
  // A block without fields passes the count check and is refused here, with size 0.
  if (size < 1 || size > kMaxRecordBytes) return false;
  if (!CheckIndexes(block)) return false;
  // The margin's free slots count too: 100 records and a margin of 10 at 25 bytes take 2750 bytes
  // after dataOffset. Additions later fill those slots, so their offsets must also fit in 32 bits.
  const int64_t end =
      block.dataOffset + DataAreaBytes(block.recordCount, block.margin, static_cast<int32_t>(size));
  if (end > std::numeric_limits<int32_t>::max()) return false;
  *recordSize = static_cast<int32_t>(size);
  return true;
}

int64_t DataAreaBytes(int32_t recordCount, int32_t margin, int32_t recordSize) {
  // Widening the first operand carries the sum and the product into 64 bits.
  return (static_cast<int64_t>(recordCount) + margin) * recordSize;
}

void EncodeHeader(const WDB_Header& header, uint8_t* bytes) {
  PutInt32(bytes, header.tableCount);
  PutInt32(bytes + 4, header.creationDate);
  PutInt32(bytes + 8, header.creationTime);
  std::memcpy(bytes + 12, header.description, sizeof(header.description));
}

// Copies without judging; CheckHeader must pass before the description is used as a string.
void DecodeHeader(const uint8_t* bytes, WDB_Header* header) {
  header->tableCount = GetInt32(bytes);
  header->creationDate = GetInt32(bytes + 4);
  header->creationTime = GetInt32(bytes + 8);
  std::memcpy(header->description, bytes + 12, sizeof(header->description));
}

bool CheckHeader(const WDB_Header& header) {
  return header.tableCount >= 0 && header.tableCount <= kMaxTables &&
         IsTerminated(header.description, sizeof(header.description));
}

// `areas` is a copy, so sorting leaves the caller's order alone. Gaps are allowed, overlaps are
// not: with definitions ending at 200, areas 200 to 250 and 240 to 260 fail, since 240 lies before
// 250.
bool CheckLayout(int64_t definitionsEnd, std::vector<Area> areas) {
  std::sort(areas.begin(), areas.end(),
            [](const Area& a, const Area& b) { return a.start < b.start; });
  int64_t end = definitionsEnd;
  for (const Area& area : areas) {
    // An empty area occupies nothing, so it may start inside another one, but not within the
    // definitions. It leaves `end` unchanged.
    if (area.bytes == 0) {
      if (area.start < definitionsEnd) return false;
      continue;
    }
    if (area.start < end) return false;
    end = area.start + area.bytes;
  }
  return true;
}

}  // namespace wdb_file
