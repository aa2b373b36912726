// What a ".wdb" file holds as its reader sees it: every table's name, identifier counter, the
// slots of its data area (records and margin: the margin gives up the slots of the additions
// whose count was written in place) and its records, byte for byte: those its counts include and
// the additions after them that the reader takes back. Read here with plain streams and the file
// layout, independently of the engine's reader and without taking a counted file-system step, so
// a test may look at a file while a fault is armed. Test support; single-threaded.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/WDB_Field.h"

namespace mervale_test {

struct TableImage {
  std::string name;
  int32_t nextID = 0;
  int32_t slots = 0;  // recordCount + margin as stored
  int32_t recordSize = 0;
  std::vector<std::string> records;  // each recordSize bytes, in file order

  // The same contents: name, counter, record layout and records. The slots are left out: a
  // rewrite gives a fresh margin, and what the tests compare is what a reader sees.
  bool operator==(const TableImage& other) const {
    return name == other.name && nextID == other.nextID && recordSize == other.recordSize &&
           records == other.records;
  }
};

using LibraryImage = std::vector<TableImage>;

namespace image_detail {

inline bool Int32At(const std::string& bytes, size_t at, int32_t* value) {
  if (at + 4 > bytes.size()) return false;
  uint32_t bits = 0;
  for (int i = 3; i >= 0; i--) bits = (bits << 8) | static_cast<uint8_t>(bytes[at + i]);
  *value = static_cast<int32_t>(bits);
  return true;
}

inline std::string NameAt(const std::string& bytes, size_t at) {
  const std::string field = bytes.substr(at, 16);
  return field.substr(0, field.find('\0'));
}

struct FieldPlace {
  int32_t type = 0;
  size_t offset = 0;
  size_t width = 0;
};

// A spare slot after the counted records that holds an addition: not a fresh margin's fill, not
// all zero, every text ending within its field, and the identifier the next addition receives.
inline bool IsAddition(const std::string& slot, const std::vector<FieldPlace>& fields,
                       int32_t nextID) {
  if (slot.find_first_not_of('\x01') == std::string::npos) return false;
  if (slot.find_first_not_of('\0') == std::string::npos) return false;
  for (const FieldPlace& field : fields) {
    if (field.type == WDB_TYPE_STRING &&
        slot.substr(field.offset, field.width).find('\0') == std::string::npos) {
      return false;
    }
  }
  for (const FieldPlace& field : fields) {
    if (field.type != WDB_TYPE_ID) continue;
    int32_t id = 0;
    return Int32At(slot, field.offset, &id) && id == nextID;
  }
  return true;
}

}  // namespace image_detail

// The identifier of a record whose first field is its identifier (every table the tests edit).
inline int32_t RecordID(const std::string& record) {
  int32_t id = 0;
  (void)image_detail::Int32At(record, 0, &id);
  return id;
}

// Parses the bytes of a ".wdb" file. False, with the reason in `why`, when the header, a
// definition block or a counted record lies outside the bytes.
inline bool ParseImage(const std::string& bytes, LibraryImage* image, std::string* why) {
  using image_detail::Int32At;
  image->clear();
  int32_t tables = 0;
  if (bytes.size() < 40 || !Int32At(bytes, 0, &tables) || tables < 0 || tables > 256) {
    *why = "no header";
    return false;
  }
  size_t at = 40;
  for (int32_t t = 0; t < tables; t++) {
    TableImage table;
    int32_t offset = 0, count = 0, fields = 0, indexes = 0, margin = 0;
    if (at + 40 > bytes.size() || !Int32At(bytes, at + 16, &offset) ||
        !Int32At(bytes, at + 20, &count) || !Int32At(bytes, at + 24, &table.nextID) ||
        !Int32At(bytes, at + 28, &margin) || !Int32At(bytes, at + 32, &fields) ||
        !Int32At(bytes, at + 36, &indexes) || fields < 0 || fields > 1024 || indexes < 0 ||
        count < 0 || offset < 0 || margin < 0) {
      *why = "definition " + std::to_string(t) + " cut short or damaged";
      return false;
    }
    table.name = image_detail::NameAt(bytes, at);
    table.slots = count + margin;
    std::vector<image_detail::FieldPlace> places;
    for (int32_t f = 0; f < fields; f++) {
      const size_t entry = at + 40 + 24 * static_cast<size_t>(f);
      int32_t type = 0, width = 0;
      if (!Int32At(bytes, entry + 16, &type) || !Int32At(bytes, entry + 20, &width)) {
        *why = "field entries of " + table.name + " cut short";
        return false;
      }
      const int32_t fieldWidth = WDB_FieldWidth(type, width);
      places.push_back(
          {type, static_cast<size_t>(table.recordSize), static_cast<size_t>(fieldWidth)});
      table.recordSize += fieldWidth;
    }
    at += 40 + 24 * static_cast<size_t>(fields) + 4 * static_cast<size_t>(indexes);
    const size_t size = static_cast<size_t>(table.recordSize);
    if (static_cast<size_t>(offset) + size * static_cast<size_t>(count) > bytes.size()) {
      *why = "records of " + table.name + " cut short";
      return false;
    }
    for (int32_t r = 0; r < count; r++) {
      table.records.push_back(bytes.substr(static_cast<size_t>(offset) + size * r, size));
    }
    for (int32_t spare = 0; spare < margin && size > 0; spare++) {
      const size_t slot = static_cast<size_t>(offset) + size * static_cast<size_t>(count + spare);
      if (slot + size > bytes.size()) break;
      const std::string record = bytes.substr(slot, size);
      if (!image_detail::IsAddition(record, places, table.nextID)) break;
      table.records.push_back(record);
      table.nextID++;
    }
    image->push_back(std::move(table));
  }
  return true;
}

// Reads the file at the host path `hostPath` and parses it; false (reason in `why`) when it is
// missing or does not parse.
inline bool ReadImage(const std::string& hostPath, LibraryImage* image, std::string* why) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    *why = "missing";
    return false;
  }
  in.seekg(0, std::ios::end);
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return ParseImage(bytes, image, why);
}

// The first difference between two images, for a failure message; empty when they are equal.
inline std::string Difference(const LibraryImage& found, const LibraryImage& wanted) {
  if (found.size() != wanted.size()) {
    return std::to_string(found.size()) + " tables instead of " + std::to_string(wanted.size());
  }
  for (size_t t = 0; t < found.size(); t++) {
    const TableImage& a = found[t];
    const TableImage& b = wanted[t];
    const std::string where = "table " + b.name + ": ";
    if (a.name != b.name) return where + "named " + a.name;
    if (a.nextID != b.nextID) {
      return where + "nextID " + std::to_string(a.nextID) + " instead of " +
             std::to_string(b.nextID);
    }
    if (a.recordSize != b.recordSize) return where + "layout differs";
    if (a.records.size() != b.records.size()) {
      return where + std::to_string(a.records.size()) + " records instead of " +
             std::to_string(b.records.size());
    }
    for (size_t r = 0; r < a.records.size(); r++) {
      if (a.records[r] != b.records[r]) {
        return where + "record " + std::to_string(r) + " (id " +
               std::to_string(RecordID(b.records[r])) + ") differs";
      }
    }
  }
  return "";
}

}  // namespace mervale_test
