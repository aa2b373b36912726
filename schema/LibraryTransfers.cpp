// The transfer operations of the song, burn, burn-failure and playlist tables: values move between
// a table's bound members and the records the application holds. None moves the cursor or
// commits; the caller positions the table first ("to") or announces the change first ("from").
// Same threading rule as the tables.

#include <cstring>
#include <string_view>

#include "schema/FixedText.h"
#include "schema/LibraryTables.h"

namespace {

// `to` holds the text at `from` (up to its first NUL, at most `limit` and N - 1 bytes) and zeros
// after it, as CopyFixedText leaves it, each byte written once.
template <size_t N>
void PutText(char (&to)[N], const char* from, size_t limit) {
  const size_t length = FixedTextLength(from, limit < N - 1 ? limit : N - 1);
  std::memcpy(to, from, length);
  std::memset(to + length, 0, N - length);
}

// `to` zero-filled, then the text of `from` without its leading spaces, tabs and line feeds.
template <size_t N>
void CopyTrimmedText(char (&to)[N], const char (&from)[N]) {
  size_t start = 0;
  while (start < N && (from[start] == ' ' || from[start] == '\t' || from[start] == '\n')) start++;
  PutText(to, from + start, N - start);
}

// The song's artist and album leave the table without their leading blanks; every other text
// leaves as stored.
constexpr bool TrimmedOnTheWayOut(std::string_view field) {
  return field == "Artist" || field == "Album";
}

// `to` zero-filled, then the text of the member `from` of the same size (trimmed if `kTrimmed`).
template <bool kTrimmed, size_t N>
void TextToRecord(char (&to)[N], const char (&from)[N]) {
  if constexpr (kTrimmed) {
    CopyTrimmedText(to, from);
  } else {
    PutText(to, from, N);
  }
}

// A field's bound member of `table` into the member of `record` named alike: numbers unchanged,
// texts zero-filled and bounded.
#define NUMBER_OUT(member, type, Type) record.member = table.member;
#define TEXT_OUT(member, size) \
  TextToRecord<TrimmedOnTheWayOut(#member)>(record.member, table.member);
// The member of `record` into the field's bound member, except the identifier: the record keeps
// the one the table assigned on AddNew, or its stored one on Edit.
#define NUMBER_IN(member, type, Type) \
  if constexpr (type != WDB_TYPE_ID) table.member = record.member;
#define TEXT_IN(member, size) CopyFixedText(table.member, record.member);
// FieldsOut: every field of a table's list into a record; FieldsIn: every field but the
// identifier out of it.
#define FIELD_TRANSFERS(Table, Record, LIST)                                        \
  void FieldsOut(const Table& table, Record& record) { LIST(NUMBER_OUT, TEXT_OUT) } \
  void FieldsIn(Table& table, const Record& record) { LIST(NUMBER_IN, TEXT_IN) }
FIELD_TRANSFERS(CTSongs, TMVR_Song, MERVALE_SONG_FIELDS)
FIELD_TRANSFERS(CTBurns, TMVR_Burn, MERVALE_BURN_FIELDS)
FIELD_TRANSFERS(CTBurnFails, TMVR_Burn, MERVALE_BURN_FAIL_FIELDS)
#undef NUMBER_OUT
#undef TEXT_OUT
#undef NUMBER_IN
#undef TEXT_IN
#undef FIELD_TRANSFERS

// Every number member of `burn` 0 and its Numbers emptied.
void ClearBurn(TMVR_Burn& burn) {
  burn.BurnID = 0;
  burn.Date = 0;
  burn.Time = 0;
  burn.MediaSize = 0;
  burn.Mode = 0;
  burn.Flags = 0;
  burn.Numbers.RemoveAll();
  burn.FailCode = 0;
  burn.Track = 0;
  burn.Spare1 = 0;
  burn.Spare2 = 0;
}

}  // namespace

void CTSongs::XferToSong(TMVR_Song& song) {
  ExchangeFields(false);
  FieldsOut(*this, song);
}

void CTSongs::XferReadToSong(TMVR_Song& song) { FieldsOut(*this, song); }

void CTSongs::XferFromSong(TMVR_Song& song) {
  FieldsIn(*this, song);
  ExchangeFields(true);
}

void CTBurns::XferFromBurn(TMVR_Burn& burn) {
  FieldsIn(*this, burn);
  ExchangeFields(true);
}

void CTBurns::XferToBurn(TMVR_Burn& burn) {
  ExchangeFields(false);
  ClearBurn(burn);
  FieldsOut(*this, burn);
}

void CTBurnFails::XferFromBurnFail(TMVR_Burn& burn) {
  FieldsIn(*this, burn);
  ExchangeFields(true);
}

void CTBurnFails::XferToBurnFail(TMVR_Burn& burn) {
  ExchangeFields(false);
  ClearBurn(burn);
  FieldsOut(*this, burn);
}

// The name moves in both directions, so a playlist keeps the name it was given: a record whose
// "Name" field stayed empty would leave every reader of the file with nameless playlists.
void CTPlaylists::XferFromPlaylist(TMVR_Playlist& list) {
  CopyFixedText(Name, list.Name);
  CatID = list.CatID;
  ExchangeFields(true);
}

void CTPlaylists::XferToPlaylist(TMVR_Playlist& list) {
  ExchangeFields(false);
  list.ListID = 0;
  list.CatID = 0;
  list.Numbers.RemoveAll();
  std::memset(list.Name, 0, sizeof(list.Name));
  list.ListID = ListID;
  list.CatID = CatID;
  CopyFixedText(list.Name, Name);
}
