// CDBWexbridge: the music library's database. Maps table positions to the nine library table
// classes and creates a new library file stamped with the local date and time. Same threading
// rule as WDB_CDatabase: callers hold the library lock.

#include "schema/CDBWexbridge.h"

#include <cstring>
#include <new>

#include "platform/Clock.h"
#include "schema/LibraryTables.h"

namespace {

// Builds the definition of a new table of class T and hands the table to the database.
template <typename T>
bool AddDefinedTable(CDBWexbridge& database) {
  T* table = new (std::nothrow) T;
  if (table == nullptr) return false;
  if (table->Create() && database.AddTable(table)) return true;
  delete table;
  return false;
}

}  // namespace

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
  const bool built = AddDefinedTable<CTSongs>(*this) && AddDefinedTable<CTSources>(*this) &&
                     AddDefinedTable<CTBurns>(*this) && AddDefinedTable<CTBurnFails>(*this) &&
                     AddDefinedTable<CTPlaylists>(*this) &&
                     AddDefinedTable<CTPlaylistCats>(*this) && AddDefinedTable<CTArtists>(*this) &&
                     AddDefinedTable<CTAlbums>(*this) && AddDefinedTable<CTGenres>(*this);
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
  switch (index) {
    case 0:
      return new (std::nothrow) CTSongs;
    case 1:
      return new (std::nothrow) CTSources;
    case 2:
      return new (std::nothrow) CTBurns;
    case 3:
      return new (std::nothrow) CTBurnFails;
    case 4:
      return new (std::nothrow) CTPlaylists;
    case 5:
      return new (std::nothrow) CTPlaylistCats;
    case 6:
      return new (std::nothrow) CTArtists;
    case 7:
      return new (std::nothrow) CTAlbums;
    case 8:
      return new (std::nothrow) CTGenres;
    default:
      return nullptr;
  }
}
