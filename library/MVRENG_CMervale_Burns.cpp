// The facade's burns, burn failures and playlists: one record stored at a time, lists read back
// by query terms, and playlists removed one at a time. A burn record with FailCode > 0 belongs to
// "BurnFails", any other to "Burns".
// Every operation holds the library lock for its whole run.

#include <new>

#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "library/TableAccess.h"
#include "schema/LibraryTables.h"

namespace {

// Stores `record` into `table` by the rule shared by burns and playlists: a positive `id` edits
// the stored record with that identifier (false when there is none); any other id adds a new
// record, or, when a record has that identifier, overwrites it if `replace` allows (false
// otherwise). The identifier is never taken from the record. False also when the table refused
// the change, after logging `failLine`.
template <class Table, class Record>
bool StoreRecord(Table* table, const char* idField, int32_t id, bool replace,
                 void (Table::*xferFrom)(Record&), Record& record, const char* failLine) {
  bool found = MoveToNumber(table, idField, id);
  if (id > 0 ? !found : found && !replace) return false;
  if (!AnnouncedOrLog(found ? table->Edit() : table->AddNew(), failLine)) return false;
  (table->*xferFrom)(record);
  return CommitOrLog(table, failLine);
}

// Appends to `result` a copy of each record of `table` whose number is in `numbers`, in that
// order, filled by `xferTo` through `working`. False when the list could not grow.
template <class Table, class Record>
bool AppendRecords(Table* table, const VXList<int32_t>& numbers, void (Table::*xferTo)(Record&),
                   Record& working, VXList<Record>& result) {
  if (!result.Reserve(result.count + numbers.count)) return false;
  for (int32_t i = 0; i < numbers.count; i++) {
    (void)table->MoveTo(numbers.items[i]);  // a number a query gave: the move cannot fail
    (table->*xferTo)(working);
    if (!result.Add(working)) return false;
  }
  return true;
}

}  // namespace

bool MVRENG_CMervale::AddBurn(TMVR_Burn& burn, bool replace) {
  LockGuard guard(*this);
  constexpr char kFailLine[] = "CMervale::AddBurn - Update failed!";
  if (burn.FailCode > 0) {
    CTBurnFails* fails = FindTableOrLog<CTBurnFails>(database, "BurnFails", "CMervale::AddBurn");
    if (fails == nullptr) return false;
    return StoreRecord(fails, "BurnID", burn.BurnID, replace, &CTBurnFails::XferFromBurnFail, burn,
                       kFailLine);
  }
  CTBurns* burns = FindTableOrLog<CTBurns>(database, "Burns", "CMervale::AddBurn");
  if (burns == nullptr) return false;
  return StoreRecord(burns, "BurnID", burn.BurnID, replace, &CTBurns::XferFromBurn, burn,
                     kFailLine);
}

VXList<TMVR_Burn>* MVRENG_CMervale::FindBurnsBySQL(VXList<WDB_Query*>& query, bool includeFails) {
  LockGuard guard(*this);
  CTBurns* burns = FindLibraryTable<CTBurns>(database, "Burns");
  if (burns == nullptr) {
    Log("CMervale::FindBurnsBySQL - Burns table not found!");
    return nullptr;
  }
  CTBurnFails* fails = FindLibraryTable<CTBurnFails>(database, "BurnFails");
  if (fails == nullptr) {
    Log("CMervale::FindBurnsBySQL - Burnfail table not found!");
    return nullptr;
  }
  VXList<int32_t> burnNumbers;
  VXList<int32_t> failNumbers;
  if (!burns->RunQuery(nullptr, &query, &burnNumbers) ||
      !fails->RunQuery(nullptr, &query, &failNumbers)) {
    return nullptr;
  }
  auto* result = new (std::nothrow) VXList<TMVR_Burn>();
  if (result == nullptr) return nullptr;
  TMVR_Burn working{};
  bool complete = AppendRecords(burns, burnNumbers, &CTBurns::XferToBurn, working, *result) &&
                  (!includeFails || AppendRecords(fails, failNumbers, &CTBurnFails::XferToBurnFail,
                                                  working, *result));
  if (!complete) {
    delete result;
    return nullptr;
  }
  return result;
}

bool MVRENG_CMervale::AddPlaylist(TMVR_Playlist& list, bool replace) {
  LockGuard guard(*this);
  CTPlaylists* table = FindTableOrLog<CTPlaylists>(database, "Playlists", "CMervale::AddPlaylist");
  if (table == nullptr) return false;
  return StoreRecord(table, "ListID", list.ListID, replace, &CTPlaylists::XferFromPlaylist, list,
                     "CMervale::AddPlaylist - Update failed!");
}

VXList<TMVR_Playlist>* MVRENG_CMervale::FindPlaylistsBySQL(VXList<WDB_Query*>& query) {
  LockGuard guard(*this);
  CTPlaylists* table =
      FindTableOrLog<CTPlaylists>(database, "Playlists", "CMervale::FindPlaylistsBySQL");
  if (table == nullptr) return nullptr;
  VXList<int32_t> numbers;
  if (!table->RunQuery(nullptr, &query, &numbers)) return nullptr;
  auto* result = new (std::nothrow) VXList<TMVR_Playlist>();
  if (result == nullptr) return nullptr;
  TMVR_Playlist working;
  if (!AppendRecords(table, numbers, &CTPlaylists::XferToPlaylist, working, *result)) {
    delete result;
    return nullptr;
  }
  return result;
}

bool MVRENG_CMervale::RemovePlaylist(int32_t listID) {
  LockGuard guard(*this);
  CTPlaylists* table =
      FindTableOrLog<CTPlaylists>(database, "Playlists", "CMervale::RemovePlaylist");
  if (table == nullptr || !MoveToNumber(table, "ListID", listID)) return false;
  return RemoveRecord(table, "CMervale::RemovePlaylist - Update failed!");
}
