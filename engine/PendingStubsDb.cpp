// TEMPORARY: plain stand-ins for the table layer and the library table classes, so the database
// object, the file format and the rewrite can be built and tested before that layer is merged.
// Deleted when the table layer lands. Single-threaded like the tables.

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"
#include "engine/WDB_Index.h"
#include "engine/WDB_Query.h"
#include "platform/FileSystem.h"
#include "schema/LibraryTables.h"

// Holds the in-memory side of a table: its field layout, one record buffer, a cursor, its indexes
// and the library table classes built on them. Create adds fields and then indexes; cursor moves
// load a record into recordBuffer, and ExchangeFields copies it to the members. Index entries hold
// only a key and a record number, so a seek loads each candidate record to confirm it. Index work
// and seeks therefore share the table's one cursor and buffer, and can overwrite changes not yet
// stored.
int32_t WDB_FieldWidth(int32_t type, int32_t size) {
  switch (type) {
    case WDB_TYPE_ID:
    case WDB_TYPE_FOREIGNID:
    case WDB_TYPE_LONG:
      return 4;
    case WDB_TYPE_BYTE:
      return 1;
    case WDB_TYPE_SHORT:
      return 2;
    case WDB_TYPE_QWORD:
      return 8;
    // A size of zero or less gives width 0, so AddField can never shrink recordSize.
    case WDB_TYPE_STRING:
      return size > 0 ? size : 0;
    default:
      return 0;
  }
}

// The text belongs to the query only when isString is set, and must come from malloc or a
// relative, since free releases it.
WDB_Query::~WDB_Query() {
  if (isString) std::free(value.text);
}

namespace {

// Strings give their StringKey sum. Other types copy at most their first four bytes over a zeroed
// key, so on a little-endian machine a one-byte 200 gives 200, and an eight-byte value is keyed by
// its low half alone.
int32_t KeyOf(WDB_CTable& table, int32_t fieldIndex) {
  const WDB_Field* field = table.fields.items[fieldIndex];
  const uint8_t* at = table.recordBuffer + field->offset;
  if (field->type == WDB_TYPE_STRING) {
    // A text that fills its whole field has no terminator, so the length is capped at the field
    // width.
    std::string text(reinterpret_cast<const char*>(at),
                     strnlen(reinterpret_cast<const char*>(at), static_cast<size_t>(field->width)));
    return WDB_Index::StringKey(text.c_str());
  }
  int32_t key = 0;
  std::memcpy(&key, at, static_cast<size_t>(std::min(field->width, 4)));
  return key;
}

// Equal keys are ordered by record number, so Find reaches the lowest matching record first.
bool Before(const WDB_IndexEntry& a, const WDB_IndexEntry& b) {
  return a.key < b.key || (a.key == b.key && a.record < b.record);
}

// True means only that a buffer exists: without a file, or when the seek fails, the record is all
// zeros.
bool ReadCurrent(WDB_CTable& table, bool reset) {
  if (table.recordBuffer == nullptr) return false;
  // Clearing first keeps bytes of the previous record from showing through after a short read.
  std::memset(table.recordBuffer, 0, static_cast<size_t>(table.recordSize));
  // The offset is worked out in 64 bits: with dataOffset 5000 and recordSize 100, record 3 starts
  // at 5300.
  if (table.file != nullptr &&
      platform::SeekFile(table.file,
                         table.dataOffset + int64_t{table.current} * table.recordSize)) {
    (void)platform::ReadBytes(table.file, table.recordBuffer,
                              static_cast<size_t>(table.recordSize));
  }
  // Stepping moves and Refresh end an edit; MoveTo passes false, so index lookups leave editMode
  // alone.
  if (reset) table.editMode = WDB_EDIT_NONE;
  table.ExchangeFields(false);
  return true;
}

}  // namespace

void WDB_Index::Init(WDB_CTable* owner, int32_t field) {
  table = owner;
  fieldIndex = field;
}

// Walks the live records with the table's own cursor, so a table that has records is left past its
// last one. Deleted records get no entry.
void WDB_Index::Rebuild() {
  entries.RemoveAll();
  if (!table->MoveFirst(nullptr, false)) return;
  do {
    entries.Add({KeyOf(*table, fieldIndex), table->current});
  } while (table->MoveNext(nullptr, false));
  std::stable_sort(entries.items, entries.items + entries.count, Before);
}

// Scans the entries for the key and confirms each hit on the loaded record. A hit leaves the
// cursor on the found record; a miss goes back to where it was.
int32_t WDB_Index::Find(int32_t key, const char* text) {
  const int32_t remembered = table->current;
  const WDB_Field* field = table->fields.items[fieldIndex];
  for (int32_t i = 0; i < entries.count; i++) {
    if (entries.items[i].key != key || table->IsDeleted(entries.items[i].record, false)) continue;
    table->MoveTo(entries.items[i].record);
    const char* at = reinterpret_cast<const char*>(table->recordBuffer + field->offset);
    // Different texts can share a key: "ab" and "BA" both sum to 195. Only this comparison tells
    // them apart.
    if (field->type == WDB_TYPE_STRING ? strncasecmp(at, text, field->width) == 0
                                       : KeyOf(*table, fieldIndex) == key) {
      return entries.items[i].record;
    }
  }
  // A remembered position before the first or past the last record cannot be loaded, so just its
  // number is restored and the buffer keeps the last record read.
  if (!table->MoveTo(remembered)) table->current = remembered;
  return -1;
}

// MoveTo reads the record again, so the key comes from the file and not from pending buffer
// changes: the record must be written and counted first. A second call for the same record adds a
// second entry.
bool WDB_Index::AddCurrent() {
  if (!table->MoveTo(table->current)) return false;
  const WDB_IndexEntry added{KeyOf(*table, fieldIndex), table->current};
  if (!entries.Add(added)) return false;
  std::stable_sort(entries.items, entries.items + entries.count, Before);
  return true;
}

// Sums the bytes with A to Z folded to lower case, matching the case-blind comparison in Find.
// Null and empty texts both give 0.
int32_t WDB_Index::StringKey(const char* text) {
  int32_t sum = 0;
  for (; text != nullptr && *text != '\0'; text++) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Bytes above 127 count as negative whatever the platform's plain char is: 0xE9 adds -23.
    // Another signedness would give keys that differ between platforms.
    sum += static_cast<signed char>(c);
  }
  return sum;
}

WDB_CTable::WDB_CTable(WDB_CDatabase* owner) : database(owner) {}

// The lists free only their arrays of pointers, so the fields and indexes are deleted here one by
// one.
WDB_CTable::~WDB_CTable() {
  std::free(recordBuffer);
  for (int32_t i = 0; i < fields.count; i++) delete fields.items[i];
  for (int32_t i = 0; i < indexes.count; i++) delete indexes.items[i];
}

bool WDB_CTable::DefineTable(const char* tableName, int32_t tableMargin) {
  std::memset(name, 0, sizeof(name));
  // Copying one byte less than the array keeps the final zero, so a longer name is cut.
  std::strncpy(name, tableName, sizeof(name) - 1);
  margin = tableMargin;
  if (database != nullptr) database->SetModified(true);
  return true;
}

// Fields are packed without padding in the order they are added: after a 4-byte and a 256-byte
// field the next starts at 260. Values may be unaligned, which is why they are moved with memcpy.
bool WDB_CTable::AddField(const char* fieldName, int32_t type, int32_t size) {
  WDB_Field* field = new WDB_Field;
  field->index = fields.count;
  std::strncpy(field->name, fieldName, sizeof(field->name) - 1);
  field->type = type;
  field->width = WDB_FieldWidth(type, size);
  field->offset = recordSize;
  recordSize += field->width;
  fields.Add(field);
  if (database != nullptr) database->SetModified(true);
  return true;
}

// The field must already exist. The new index is empty, and seeks on an indexed field do not fall
// back to a scan, so existing records are not found until Rebuild has run.
bool WDB_CTable::AddIndex(const char* fieldName) {
  const int32_t field = FindField(fieldName);
  if (field < 0) return false;
  WDB_Index* index = new WDB_Index;
  index->Init(this, field);
  indexes.Add(index);
  if (database != nullptr) database->SetModified(true);
  return true;
}

int32_t WDB_CTable::FindField(const char* fieldName) {
  for (int32_t i = 0; i < fields.count; i++) {
    if (std::strcmp(fields.items[i]->name, fieldName) == 0) return i;
  }
  return -1;
}

bool WDB_CTable::GetFieldValue(const char* fieldName, void* out) {
  const int32_t i = FindField(fieldName);
  return i >= 0 && GetFieldValue(i, out);
}

// Needs a valid index and an allocated buffer. Copies the full field width, so `out` must have
// that much room, and a text filling its field arrives without a terminator.
bool WDB_CTable::GetFieldValue(int32_t index, void* out) {
  const WDB_Field* f = fields.items[index];
  std::memcpy(out, recordBuffer + f->offset, static_cast<size_t>(f->width));
  return true;
}

bool WDB_CTable::SetFieldValue(const char* fieldName, const void* in) {
  const int32_t i = FindField(fieldName);
  return i >= 0 && SetFieldValue(i, in);
}

// Reads the full field width from `in`, even for a short text, and changes only the buffer, not
// the file.
bool WDB_CTable::SetFieldValue(int32_t index, const void* in) {
  const WDB_Field* f = fields.items[index];
  std::memcpy(recordBuffer + f->offset, in, static_cast<size_t>(f->width));
  if (database != nullptr) database->SetModified(true);
  return true;
}

int32_t WDB_CTable::GetFieldType(int32_t index) {
  return index < 0 || index >= fields.count ? 0 : fields.items[index]->type;
}

int32_t WDB_CTable::GetFieldSize(int32_t index) {
  return index < 0 || index >= fields.count ? 0 : fields.items[index]->width;
}

// The answer describes the state before the call: with `undelete` set, a deleted record loses its
// mark and the result is still true.
bool WDB_CTable::IsDeleted(int32_t record, bool undelete) {
  const int32_t at = deleted.Find(record);
  if (at < 0) return false;
  if (undelete) deleted.RemoveAt(at);
  return true;
}

// Counts the free margin slots too: 10 records, a margin of 50 and a recordSize of 264 give 15840
// bytes.
int32_t WDB_CTable::GetDataSize() { return (recordCount + margin) * recordSize; }

bool WDB_CTable::MoveFirst(WDB_Query*, bool includeDeleted) {
  if (recordCount < 1) return false;
  // Starting one place before record 0 lets MoveNext also skip deleted records at the front.
  current = -1;
  return MoveNext(nullptr, includeDeleted);
}

bool WDB_CTable::MoveLast(WDB_Query*, bool includeDeleted) {
  if (recordCount < 1) return false;
  current = recordCount;
  return MovePrev(nullptr, includeDeleted);
}

// With five records of which 3 and 4 are deleted, a step from 2 ends at 5 and returns false. The
// buffer then still holds record 2, and further calls do not move.
bool WDB_CTable::MoveNext(WDB_Query*, bool includeDeleted) {
  if (recordCount < 1 || IsEOF()) return false;
  current++;
  while (!includeDeleted && current < recordCount && IsDeleted(current, false)) current++;
  if (current >= recordCount) return false;
  return ReadCurrent(*this, true);
}

// From past the end this steps back to the last live record; running off the front leaves the
// cursor at -1.
bool WDB_CTable::MovePrev(WDB_Query*, bool includeDeleted) {
  if (recordCount < 1 || IsBOF()) return false;
  current--;
  while (!includeDeleted && current >= 0 && IsDeleted(current, false)) current--;
  if (current < 0) return false;
  return ReadCurrent(*this, true);
}

// Accepts deleted records, and leaves the cursor untouched when the number is out of range.
bool WDB_CTable::MoveTo(int32_t record) {
  if (record < 0 || record >= recordCount) return false;
  current = record;
  return ReadCurrent(*this, false);
}

// The first index on the field decides alone. A miss there puts the cursor back, while a miss in
// the unindexed scan leaves it past the last record.
bool WDB_CTable::SeekString(const char* fieldName, const char* value) {
  const int32_t field = FindField(fieldName);
  if (field < 0) return false;
  for (int32_t i = 0; i < indexes.count; i++) {
    if (indexes.items[i]->fieldIndex != field) continue;
    const int32_t r = indexes.items[i]->Find(WDB_Index::StringKey(value), value);
    return r >= 0 && MoveTo(r);
  }
  for (bool on = MoveFirst(nullptr, false); on; on = MoveNext(nullptr, false)) {
    const WDB_Field* f = fields.items[field];
    if (strncasecmp(reinterpret_cast<const char*>(recordBuffer + f->offset), value, f->width) ==
        0) {
      return true;
    }
  }
  return false;
}

bool WDB_CTable::SeekLong(const char* fieldName, int32_t value) {
  const int32_t field = FindField(fieldName);
  if (field < 0) return false;
  for (int32_t i = 0; i < indexes.count; i++) {
    if (indexes.items[i]->fieldIndex != field) continue;
    // Find reads the text only for string fields, so a number field needs none.
    const int32_t r = indexes.items[i]->Find(value, nullptr);
    return r >= 0 && MoveTo(r);
  }
  for (bool on = MoveFirst(nullptr, false); on; on = MoveNext(nullptr, false)) {
    // Comparing through KeyOf gives the scan the same rules for narrow and wide fields as an
    // index.
    if (KeyOf(*this, field) == value) return true;
  }
  return false;
}

bool WDB_CTable::RunQuery(VXList<WDB_Query*>*, VXList<WDB_Query*>*, VXList<int32_t>* results) {
  results->RemoveAll();
  return true;
}

// An empty table is at its beginning and its end at once.
bool WDB_CTable::IsBOF() { return current < 0 || recordCount < 1; }
bool WDB_CTable::IsEOF() { return current >= recordCount || recordCount < 1; }
bool WDB_CTable::IsEmpty() { return recordCount < 1; }
// Rereading drops buffer changes that were not stored.
bool WDB_CTable::Refresh() { return ReadCurrent(*this, true); }

// Callers that need their place must save the cursor first, because each rebuild walks the table.
void WDB_CTable::RebuildIndexes() {
  for (int32_t i = 0; i < indexes.count; i++) indexes.items[i]->Rebuild();
}

// The base table has no members to fill; the library classes supply their own copies.
void WDB_CTable::ExchangeFields(bool) {}

bool WDB_CTable::MatchTerm(WDB_Query*, bool) { return false; }

// Copies by the field's width, so the member must be at least that large. An unknown name returns
// false and copies nothing.
bool WDB_CTable::BindField(const char* fieldName, void* member, bool toBuffer) {
  return toBuffer ? SetFieldValue(fieldName, member) : GetFieldValue(fieldName, member);
}

// ---- The nine library table classes ----

#define BIND(member) BindField(#member, &member, toBuffer)

// The order of these calls fixes each field's offset, so moving or inserting one changes the
// record layout.
bool CTSongs::Create() {
  DefineTable("Songs", 100);
  AddField("SongID", 1, 0);
  AddField("Title", 7, 256);
  AddField("TrackName", 7, 512);
  AddField("Artist", 7, 256);
  AddField("Album", 7, 256);
  AddField("MCDI", 7, 804);
  AddField("Comment", 7, 2048);
  AddField("FilePath", 7, 260);
  AddField("Genre", 4, 0);
  AddField("Year", 4, 0);
  AddField("BPM", 4, 0);
  AddField("Length", 5, 0);
  AddField("Format", 4, 0);
  AddField("SourceID", 2, 0);
  AddField("Plays", 5, 0);
  AddField("BurnID", 2, 0);
  AddField("TrackNum", 4, 0);
  AddField("TrackCount", 4, 0);
  AddField("FileSize", 5, 0);
  AddField("FileDate", 5, 0);
  AddField("ImportDate", 5, 0);
  AddField("Flags", 5, 0);
  AddField("BitRate", 4, 0);
  AddField("SampleRate", 4, 0);
  AddField("Channels", 4, 0);
  AddField("StartMil", 5, 0);
  AddField("EndMil", 5, 0);
  AddField("AutoStartMil", 5, 0);
  AddField("AutoEndMil", 5, 0);
  AddField("MaxAmp", 6, 0);
  AddField("Tag", 4, 0);
  AddField("PlayDate", 5, 0);
  AddField("ArtistID", 2, 0);
  AddField("AlbumID", 2, 0);
  AddField("GenreID", 2, 0);
  // Indexes come last because AddIndex looks its field up by name.
  return AddIndex("SongID") && AddIndex("Title") && AddIndex("FilePath");
}

// BIND uses the member's name as the field name, matched with case. A member renamed without its
// AddField text still compiles but is no longer copied, as the results are ignored.
void CTSongs::ExchangeFields(bool toBuffer) {
  BIND(SongID), BIND(Title), BIND(TrackName), BIND(Artist), BIND(Album), BIND(MCDI);
  BIND(Comment), BIND(FilePath), BIND(Genre), BIND(Year), BIND(BPM), BIND(Length);
  BIND(Format), BIND(SourceID), BIND(Plays), BIND(BurnID), BIND(TrackNum), BIND(TrackCount);
  BIND(FileSize), BIND(FileDate), BIND(ImportDate), BIND(Flags), BIND(BitRate);
  BIND(SampleRate), BIND(Channels), BIND(StartMil), BIND(EndMil), BIND(AutoStartMil);
  BIND(AutoEndMil), BIND(MaxAmp), BIND(Tag), BIND(PlayDate), BIND(ArtistID), BIND(AlbumID);
  BIND(GenreID);
}

void CTSongs::XferToSong(TMVR_Song&) {}
void CTSongs::XferFromSong(TMVR_Song&) {}

// Has no index, so every seek on this table walks its records.
bool CTSources::Create() {
  DefineTable("Sources", 50);
  AddField("SourceID", 1, 0);
  AddField("Type", 5, 0);
  return AddField("Name", 7, 256);
}
void CTSources::ExchangeFields(bool toBuffer) { BIND(SourceID), BIND(Type), BIND(Name); }

bool CTBurns::Create() {
  DefineTable("Burns", 50);
  AddField("BurnID", 1, 0);
  AddField("Date", 5, 0);
  AddField("Time", 5, 0);
  AddField("MediaSize", 4, 0);
  AddField("Mode", 4, 0);
  return AddField("Flags", 5, 0);
}
void CTBurns::ExchangeFields(bool toBuffer) {
  BIND(BurnID), BIND(Date), BIND(Time), BIND(MediaSize), BIND(Mode), BIND(Flags);
}
void CTBurns::XferFromBurn(TMVR_Burn&) {}
void CTBurns::XferToBurn(TMVR_Burn&) {}

// FailCode and Track sit before Flags, so Flags has another offset than in Burns and the two
// record layouts are not interchangeable.
bool CTBurnFails::Create() {
  DefineTable("BurnFails", 50);
  AddField("BurnID", 1, 0);
  AddField("Date", 5, 0);
  AddField("Time", 5, 0);
  AddField("MediaSize", 4, 0);
  AddField("Mode", 4, 0);
  AddField("FailCode", 4, 0);
  AddField("Track", 4, 0);
  return AddField("Flags", 5, 0);
}
void CTBurnFails::ExchangeFields(bool toBuffer) {
  BIND(BurnID), BIND(Date), BIND(Time), BIND(MediaSize), BIND(Mode), BIND(FailCode);
  BIND(Track), BIND(Flags);
}
void CTBurnFails::XferFromBurnFail(TMVR_Burn&) {}
void CTBurnFails::XferToBurnFail(TMVR_Burn&) {}

bool CTPlaylists::Create() {
  DefineTable("Playlists", 50);
  AddField("ListID", 1, 0);
  AddField("Name", 7, 32);
  return AddField("CatID", 2, 0);
}
// Name is copied as 32 bytes both ways, so the member's array must match the size given in Create.
void CTPlaylists::ExchangeFields(bool toBuffer) { BIND(ListID), BIND(Name), BIND(CatID); }
void CTPlaylists::XferFromPlaylist(TMVR_Playlist&) {}
void CTPlaylists::XferToPlaylist(TMVR_Playlist&) {}

bool CTPlaylistCats::Create() {
  DefineTable("PlaylistCats", 50);
  AddField("ListCatID", 1, 0);
  return AddField("Name", 7, 32);
}
void CTPlaylistCats::ExchangeFields(bool toBuffer) { BIND(ListCatID), BIND(Name); }

bool CTArtists::Create() {
  DefineTable("Artists", 100);
  AddField("ArtistID", 1, 0);
  AddField("Name", 7, 256);
  AddField("Flags", 5, 0);
  // Seeks by ArtistID use this index; seeks by Name scan the table.
  return AddIndex("ArtistID");
}
void CTArtists::ExchangeFields(bool toBuffer) { BIND(ArtistID), BIND(Name), BIND(Flags); }

bool CTAlbums::Create() {
  DefineTable("Albums", 100);
  AddField("AlbumID", 1, 0);
  AddField("Name", 7, 256);
  AddField("Artist", 7, 256);
  AddField("Year", 4, 0);
  AddField("Genre", 4, 0);
  AddField("Flags", 5, 0);
  return AddIndex("AlbumID");
}
// The copies find their offsets by name, so their order need not follow Create.
void CTAlbums::ExchangeFields(bool toBuffer) {
  BIND(AlbumID), BIND(Name), BIND(Artist), BIND(Year), BIND(Genre), BIND(Flags);
}

bool CTGenres::Create() {
  DefineTable("Genres", 100);
  AddField("GenreID", 1, 0);
  AddField("Name", 7, 256);
  AddField("Flags", 5, 0);
  // Genre lies behind Flags in the record, unlike in Albums, where it comes before.
  AddField("Genre", 4, 0);
  return AddIndex("GenreID");
}
void CTGenres::ExchangeFields(bool toBuffer) {
  BIND(GenreID), BIND(Name), BIND(Flags), BIND(Genre);
}
