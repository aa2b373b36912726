// CDBWexbridge: the music library's database. Maps a table's position in the file to one of the
// nine library table classes, opens only files that hold the library's nine tables as this
// system defines them, and creates a new, empty library file. Same threading rule as
// WDB_CDatabase.
#pragma once

#include "engine/WDB_CDatabase.h"
#include "platform/Export.h"

class MERVALE_API CDBWexbridge : public WDB_CDatabase {
 public:
  // Opens the file as WDB_CDatabase::Open does, then checks that it is a library: nine tables,
  // each with the name, record size and fields (name, type, width, offset) that its class
  // defines. A file that is not one is closed without writing anything, with a log line
  // naming the first difference; the answer is false then, as for a damaged file.
  [[nodiscard]] bool Open(const char* databasePath) override;
  // Writes a new library file with the nine empty tables at `databasePath`, stamped with the
  // local date and time; the database is closed afterwards. False when a table definition
  // could not be built (no file is written then).
  [[nodiscard]] bool Create(const char* databasePath) override;
  // A new table object of the index-th library class (0 "Songs" to 8 "Genres"); the caller owns
  // it. Null for any other index.
  [[nodiscard]] WDB_CTable* CreateTableClass(int index) override;
};
