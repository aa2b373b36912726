// CDBWexbridge: the music library's database. Maps table positions to the nine library table
// classes and creates a new library file stamped with the local date and time. Same threading
// rule as WDB_CDatabase: callers hold the library lock.

#include "schema/CDBWexbridge.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "schema/LibraryTables.h"

namespace {

// Calls `make` with the index-th library table class as its template argument (0 "Songs" to
// 8 "Genres"); null for any other index.
template <typename Make>
WDB_CTable* ForTableClass(int index, const Make& make) {
  switch (index) {
    case 0:
      return make.template operator()<CTSongs>();
    case 1:
      return make.template operator()<CTSources>();
    case 2:
      return make.template operator()<CTBurns>();
    case 3:
      return make.template operator()<CTBurnFails>();
    case 4:
      return make.template operator()<CTPlaylists>();
    case 5:
      return make.template operator()<CTPlaylistCats>();
    case 6:
      return make.template operator()<CTArtists>();
    case 7:
      return make.template operator()<CTAlbums>();
    case 8:
      return make.template operator()<CTGenres>();
    default:
      return nullptr;
  }
}

// The definition of the index-th library table, as a new table object (the caller owns it);
// null when it cannot be built.
WDB_CTable* ReferenceTable(int index) {
  return ForTableClass(index, []<typename T>() -> WDB_CTable* {
    T* table = new (std::nothrow) T;
    if (table != nullptr && table->Create()) return table;
    delete table;
    return nullptr;
  });
}

constexpr int kLibraryTables = 9;

bool SameField(const WDB_Field& a, const WDB_Field& b) {
  return std::strncmp(a.name, b.name, sizeof(a.name)) == 0 && a.type == b.type &&
         a.width == b.width && a.offset == b.offset;
}

// Empty when `found` has the definition of `reference`; else what differs.
std::string TableDifference(const WDB_CTable& found, const WDB_CTable& reference) {
  const std::string name(reference.name, strnlen(reference.name, sizeof(reference.name)));
  if (std::strncmp(found.name, reference.name, sizeof(found.name)) != 0) {
    return "the table in the place of " + name + " is named " +
           std::string(found.name, strnlen(found.name, sizeof(found.name)));
  }
  if (found.recordSize != reference.recordSize || found.fields.count != reference.fields.count) {
    return "table " + name + " has other fields";
  }
  for (int32_t f = 0; f < reference.fields.count; f++) {
    if (!SameField(*found.fields.items[f], *reference.fields.items[f])) {
      return "field " + std::to_string(f) + " of table " + name + " is not " +
             reference.fields.items[f]->name;
    }
  }
  return "";
}

// Empty when `database` holds the nine library tables; else the first difference.
std::string SchemaDifference(const WDB_CDatabase& database) {
  if (database.tables.count != kLibraryTables) {
    return "it holds " + std::to_string(database.tables.count) + " tables, not " +
           std::to_string(kLibraryTables);
  }
  for (int i = 0; i < kLibraryTables; i++) {
    std::unique_ptr<WDB_CTable> reference(ReferenceTable(i));
    if (reference == nullptr) return "no memory to check it";
    std::string difference = TableDifference(*database.tables.items[i], *reference);
    if (!difference.empty()) return difference;
  }
  return "";
}

}  // namespace

bool CDBWexbridge::Open(const char* databasePath) {
  const bool wasOpen = isOpen;
  if (!WDB_CDatabase::Open(databasePath)) return false;
  if (wasOpen) return true;
  const std::string difference = SchemaDifference(*this);
  if (difference.empty()) return true;
  const std::string line =
      "CDBWexbridge::Open - " + std::string(path) + " is not a music library: " + difference;
  Log(line.c_str());
  SetModified(false);  // nothing of it may be written back
  (void)Close(nullptr);
  return false;
}

bool CDBWexbridge::Create(const char* databasePath) {
  // Creating over an open database would mix its tables into the new file.
  if (isOpen) return false;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  header.creationDate = now.wYear * 10000 + now.wMonth * 100 + now.wDay;
  header.creationTime = now.wHour * 100 + now.wMinute;
  std::memset(header.description, 0, sizeof(header.description));
  std::strcpy(header.description, "Alpha beta");
  if (!WDB_CDatabase::Create(databasePath)) return false;
  DeleteTables();
  bool built = true;
  for (int i = 0; built && i < kLibraryTables; i++) {
    WDB_CTable* table = ReferenceTable(i);
    built = table != nullptr && AddTable(table);
    if (!built) delete table;
  }
  if (!built) {
    DeleteTables();
    return false;
  }
  isOpen = true;
  modified = true;
  if (Close(nullptr)) return true;
  // The new file could not be written: no file was left behind, the database is closed.
  isOpen = false;
  modified = false;
  DeleteTables();
  return false;
}

WDB_CTable* CDBWexbridge::CreateTableClass(int index) {
  return ForTableClass(index, []<typename T>() -> WDB_CTable* { return new (std::nothrow) T; });
}
