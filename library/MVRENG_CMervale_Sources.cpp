// The facade's sources (looked up by name or identifier, added or changed) and playlist
// categories (looked up only). Every operation holds the library lock for its whole run; neither
// catalogue has a deleted mark.

#include "engine/WDB_Query.h"
#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "library/TableAccess.h"
#include "platform/LogLine.h"
#include "schema/FixedText.h"
#include "schema/LibraryTables.h"

// The operations share one pattern: take the lock, fetch the table by name, move its cursor, then
// read or write fields through the table object, which stands for the record under the cursor. The
// guard comes first so that no other holder of the lock can move that cursor before the fields are
// used. A failed lookup leaves the caller's output untouched.
bool MVRENG_CMervale::FindSourceByName(const char* name, int32_t& sourceID) {
  LockGuard guard(*this);
  CTSources* table = FindTableOrLog<CTSources>(database, "Sources", "CMervale::FindSourceByName");
  if (table == nullptr) return false;
  if (!table->SeekString("Name", name == nullptr ? "" : name)) {
    LogLine(kLogBufferBytes, "CMervale::FindSourceByName - Source not found, name = %s",
            name == nullptr ? "" : name);
    return false;
  }
  sourceID = table->SourceID;
  return true;
}

bool MVRENG_CMervale::FindSourceByID(int32_t sourceID, char* name) {
  LockGuard guard(*this);
  CTSources* table = FindTableOrLog<CTSources>(database, "Sources", "CMervale::FindSourceByID");
  if (table == nullptr) return false;
  if (!MoveToNumber(table, "SourceID", sourceID)) {
    LogLine(kLogBufferBytes, "CMervale::FindSourceByID - Source not found, id = %ld",
            static_cast<long>(sourceID));
    return false;
  }
  CopyTextOut(name, table->Name);
  return true;
}

bool MVRENG_CMervale::AddSource(TMVR_Source& source, bool replace) {
  LockGuard guard(*this);
  CTSources* table = FindTableOrLog<CTSources>(database, "Sources", "CMervale::AddSource");
  if (table == nullptr) return false;
  bool found = MoveToNumber(table, "SourceID", source.SourceID);
  // A positive SourceID must exist and is edited whatever `replace` says: 7 without a record
  // fails. With 0 or below, a missing record is added, and one found under that number is edited
  // only when `replace` is set. Neither refusal is logged.
  if (source.SourceID > 0 ? !found : found && !replace) return false;
  constexpr char kFailLine[] = "CMervale::AddSource - Update failed!";
  // Edit acts on the record MoveToNumber left under the cursor, so nothing may move it in between.
  // Fields are set only once the change is announced.
  if (!AnnouncedOrLog(found ? table->Edit() : table->AddNew(), kFailLine)) return false;
  table->Type = source.Type;
  CopyFixedText(table->Name, source.Name);
  return CommitOrLog(table, kFailLine);
}

bool MVRENG_CMervale::FindSources(VXList<TMVR_Source>& list) {
  LockGuard guard(*this);
  CTSources* table = FindTableOrLog<CTSources>(database, "Sources", "CMervale::FindSources");
  if (table == nullptr) return false;
  // `record` is the table itself, whose fields change as the cursor moves, so they are copied into
  // a separate item.
  return AppendAll(table, list, [](const CTSources& record) {
    TMVR_Source source;
    source.SourceID = record.SourceID;
    source.Type = record.Type;
    CopyFixedText(source.Name, record.Name);
    return source;
  });
}

bool MVRENG_CMervale::FindPlaylistCatByName(const char* name, int32_t& catID) {
  LockGuard guard(*this);
  CTPlaylistCats* table =
      FindTableOrLog<CTPlaylistCats>(database, "PlaylistCats", "CMervale::FindPlaylistCatByName");
  if (table == nullptr) return false;
  WDB_Query* term = WDB_Query::Text("Name", opIs, name == nullptr ? "" : name);
  // A null term must not reach MoveFirst: AppendAll passes null to visit records unfiltered, so
  // the first category would count as a match.
  bool found = term != nullptr && table->MoveFirst(term, false);
  delete term;
  if (found) catID = table->ListCatID;
  return found;
}

bool MVRENG_CMervale::FindPlaylistCatByID(int32_t catID, char* name) {
  LockGuard guard(*this);
  CTPlaylistCats* table =
      FindTableOrLog<CTPlaylistCats>(database, "PlaylistCats", "CMervale::FindPlaylistCatByID");
  if (table == nullptr) return false;
  if (!MoveToNumber(table, "ListCatID", catID)) return false;
  CopyTextOut(name, table->Name);
  return true;
}
