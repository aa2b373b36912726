// Fuzz target: arbitrary bytes as a library's ".wdb" file. The database opens them or refuses
// them; an opened file is walked in full (every table forwards and backwards, every record by
// number, seeks on every indexed field, a table query, the song transfer), then closed, which
// rewrites it. The rewritten file must open again and hold the same tables and records byte for
// byte: every file the writer produces passes the reader and loses nothing.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/WDB_Query.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

#include "fuzz/FuzzSupport.h"

namespace {

constexpr char kPath[] = "C:\\Lib\\Wexbridge.wdb";

struct TableDump {
  std::string name;
  int32_t nextID;
  std::vector<std::string> records;
  bool operator==(const TableDump&) const = default;
};

// Seeks every indexed field for the value the current record holds there.
void SeekIndexed(WDB_CTable& table) {
  for (int32_t i = 0; i < table.indexes.count; i++) {
    const WDB_Field* field = table.fields.items[table.indexes.items[i]->fieldIndex];
    if (field->type == WDB_TYPE_STRING) {
      std::string text(reinterpret_cast<const char*>(table.recordBuffer) + field->offset,
                       static_cast<size_t>(field->width));
      text.resize(std::strlen(text.c_str()));
      (void)table.SeekString(field->name, text.c_str());
    } else {
      (void)table.SeekLong(field->name, WDB_FieldNumber(*field, table.recordBuffer));
    }
  }
}

// Walks `table` every way a caller can and answers its records in file order.
TableDump Walk(WDB_CTable& table) {
  TableDump dump{table.name, table.nextID, {}};
  for (bool more = table.MoveFirst(nullptr, true); more; more = table.MoveNext(nullptr, true)) {
  }
  for (bool more = table.MoveLast(nullptr, false); more; more = table.MovePrev(nullptr, false)) {
  }
  if (auto* songs = dynamic_cast<CTSongs*>(&table);
      songs != nullptr && songs->MoveFirst(nullptr, false)) {
    TMVR_Song song;
    songs->XferToSong(song);
  }
  if (table.fields.count > 0) {
    VXList<WDB_Query*> terms;
    WDB_Query* term = WDB_Query::Number(table.fields.items[0]->name, opGE, 0);
    if (term != nullptr && terms.Add(term)) {
      VXList<int32_t> results;
      (void)table.RunQuery(nullptr, &terms, &results);
    }
    delete term;
  }
  for (int32_t i = 0; i < table.recordCount; i++) {
    if (!table.MoveTo(i)) __builtin_trap();  // every counted record can be read
    dump.records.emplace_back(reinterpret_cast<const char*>(table.recordBuffer),
                              static_cast<size_t>(table.recordSize));
    SeekIndexed(table);
  }
  return dump;
}

std::vector<TableDump> WalkAll(CDBWexbridge& database) {
  std::vector<TableDump> dumps;
  for (int32_t i = 0; i < database.tables.count; i++)
    dumps.push_back(Walk(*database.tables.items[i]));
  return dumps;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mervale_fuzz::SetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mervale_fuzz::WriteInput(mervale_fuzz::Scratch() + "/c/Lib/Wexbridge.wdb", data, size);
  std::vector<TableDump> before;
  {
    CDBWexbridge database;
    if (!database.Open(kPath)) return 0;
    before = WalkAll(database);
    if (!database.Close(nullptr)) return 0;  // a rewrite may fail (no room for a huge margin)
  }
  CDBWexbridge again;
  if (!again.Open(kPath)) __builtin_trap();        // the writer's file must pass the reader
  if (WalkAll(again) != before) __builtin_trap();  // and hold every record as it was
  again.SetModified(false);
  return 0;
}
