// WDB_CTable, definition blocks: reading a table's definition from the ".wdb" file (checked
// before anything is allocated by its counts), with its records, and writing it back. Same
// threading rule as WDB_CTable: callers hold the library lock.

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"
#include "engine/WDB_FileFormat.h"
#include "platform/FileSystem.h"

namespace {

// Reads one block at the stream's position into `block`; false on a short read or on counts
// outside the limits (the entries are then not read).
bool ReadBlock(FILE* from, wdb_file::Block* block) {
  uint8_t head[wdb_file::kBlockHeadBytes];
  if (platform::ReadBytes(from, head, sizeof(head)) != sizeof(head)) return false;
  int32_t fieldCount = 0;
  int32_t indexCount = 0;
  wdb_file::DecodeBlockHead(head, block, &fieldCount, &indexCount);
  if (!wdb_file::CheckEntryCounts(fieldCount, indexCount)) return false;
  const size_t entryBytes =
      static_cast<size_t>(wdb_file::BlockBytes(fieldCount, indexCount)) - wdb_file::kBlockHeadBytes;
  std::vector<uint8_t> entries(entryBytes);
  if (platform::ReadBytes(from, entries.data(), entryBytes) != entryBytes) return false;
  wdb_file::DecodeBlockEntries(entries.data(), fieldCount, indexCount, block);
  return true;
}

// True when the file holds every byte of [offset, offset + bytes): its last byte can be read.
bool FileHolds(FILE* file, int64_t offset, int64_t bytes) {
  if (bytes == 0) return true;
  uint8_t last = 0;
  return platform::SeekFile(file, offset + bytes - 1) && platform::ReadBytes(file, &last, 1) == 1;
}

// New field objects laid out as AddField lays them out; empty when memory ran out.
std::vector<WDB_Field*> MakeFields(const wdb_file::Block& block) {
  std::vector<WDB_Field*> made;
  int32_t offset = 0;
  for (size_t i = 0; i < block.fields.size(); i++) {
    WDB_Field* field = new (std::nothrow) WDB_Field;
    if (field == nullptr) {
      for (WDB_Field* undo : made) delete undo;
      return {};
    }
    field->index = static_cast<int32_t>(i);
    std::memcpy(field->name, block.fields[i].name, sizeof(field->name));
    field->type = block.fields[i].type;
    field->width = WDB_FieldWidth(field->type, block.fields[i].width);
    field->offset = offset;
    offset += field->width;
    made.push_back(field);
  }
  return made;
}

void DeleteDefinition(WDB_CTable& table) {
  for (int32_t i = 0; i < table.fields.count; i++) delete table.fields.items[i];
  table.fields.RemoveAll();
  for (int32_t i = 0; i < table.indexes.count; i++) delete table.indexes.items[i];
  table.indexes.RemoveAll();
}

// Replaces the table's definition with the checked `block`. False when memory ran out; the
// table is then left without a usable definition.
bool TakeDefinition(WDB_CTable& table, const wdb_file::Block& block, int32_t recordBytes) {
  std::vector<WDB_Field*> made = MakeFields(block);
  // The record buffer is allocated with calloc and released with free, as the table does.
  auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(recordBytes), 1));
  if (made.size() != block.fields.size() || buffer == nullptr) {
    for (WDB_Field* field : made) delete field;
    std::free(buffer);
    return false;
  }
  DeleteDefinition(table);
  std::free(table.recordBuffer);
  table.recordBuffer = buffer;
  std::memcpy(table.name, block.name, sizeof(table.name));
  table.dataOffset = block.dataOffset;
  table.recordCount = block.recordCount;
  table.nextID = block.nextID;
  table.margin = block.margin;
  if (table.declaredMargin < 0) table.declaredMargin = block.margin;
  table.recordSize = recordBytes;
  table.addedSinceWrite = 0;
  table.current = -1;
  table.editMode = WDB_EDIT_NONE;
  table.deleted.RemoveAll();
  bool ok = table.fields.Reserve(static_cast<int32_t>(made.size()));
  for (size_t i = 0; ok && i < made.size(); i++) ok = table.fields.Add(made[i]);
  if (!ok) {
    for (WDB_Field* field : made) delete field;
    table.fields.RemoveAll();
    return false;
  }
  for (int32_t position : block.indexes) {
    if (!table.AddIndex(block.fields[static_cast<size_t>(position)].name)) return false;
  }
  return true;
}

// The table's definition as a block, names padded with zeros.
wdb_file::Block DescribeDefinition(const WDB_CTable& table) {
  wdb_file::Block block;
  std::strncpy(block.name, table.name, sizeof(block.name));
  block.dataOffset = table.dataOffset;
  block.recordCount = table.recordCount;
  block.nextID = table.nextID;
  block.margin = table.margin;
  for (int32_t i = 0; i < table.fields.count; i++) {
    const WDB_Field* field = table.fields.items[i];
    wdb_file::FieldEntry entry;
    std::strncpy(entry.name, field->name, sizeof(entry.name));
    entry.type = field->type;
    entry.width = field->width;
    block.fields.push_back(entry);
  }
  for (int32_t i = 0; i < table.indexes.count; i++) {
    block.indexes.push_back(table.indexes.items[i]->fieldIndex);
  }
  return block;
}

}  // namespace

bool WDB_CTable::ReadDefinition(FILE* from) {
  if (from == nullptr) return false;
  const int64_t start = platform::TellFile(from);
  wdb_file::Block block;
  int32_t recordBytes = 0;
  if (start < 0 || !ReadBlock(from, &block) || !wdb_file::CheckBlock(block, &recordBytes)) {
    return false;
  }
  const int64_t end = start + wdb_file::BlockBytes(static_cast<int64_t>(block.fields.size()),
                                                   static_cast<int64_t>(block.indexes.size()));
  const int64_t areaBytes = wdb_file::DataAreaBytes(block.recordCount, block.margin, recordBytes);
  if (block.dataOffset < end || !FileHolds(from, block.dataOffset, areaBytes)) return false;
  definitionVersion_++;  // the definition is replaced, or left unusable on failure
  if (!TakeDefinition(*this, block, recordBytes)) return false;
  file = from;
  // The records and the indexes in one pass; records added since the file last counted them
  // are taken back.
  return LoadRecords() && platform::SeekFile(from, end);
}

bool WDB_CTable::WriteDefinition(FILE* to) {
  if (to == nullptr) return false;
  const wdb_file::Block block = DescribeDefinition(*this);
  int32_t recordBytes = 0;
  if (!wdb_file::CheckBlock(block, &recordBytes) || recordBytes != recordSize) return false;
  const std::vector<uint8_t> bytes = wdb_file::EncodeBlock(block);
  if (!platform::WriteBytes(to, bytes.data(), bytes.size())) return false;
  addedSinceWrite = 0;
  if (database != nullptr) database->SetModified(true);
  return true;
}
