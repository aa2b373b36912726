// CDBWexbridge: the music library's database. Maps a table's position in the file to one of the
// nine library table classes and creates a new, empty library file. Same threading rule as
// WDB_CDatabase.
#pragma once

#include "engine/WDB_CDatabase.h"

class CDBWexbridge : public WDB_CDatabase {
 public:
  // Writes a new library file with the nine empty tables at `databasePath`, stamped with the
  // local date and time; the database is closed afterwards. False when a table definition
  // could not be built (no file is written then).
  bool Create(const char* databasePath) override;
  // A new table object of the index-th library class (0 "Songs" to 8 "Genres"); the caller owns
  // it. Null for any other index.
  WDB_CTable* CreateTableClass(int index) override;
};
