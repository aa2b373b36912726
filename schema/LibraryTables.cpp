// The nine table classes of the music library: each one's definition (name, margin, fields in
// record order, indexed fields) and the binding of its members to its fields, both expanded from
// the field lists of LibraryFields.h, and the compile-time checks that hold every table and record
// member to its field's width. The record transfers live in LibraryTransfers.cpp. Same threading
// rule as WDB_CTable.

#include "schema/LibraryTables.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

struct FieldDecl {
  const char* name;
  int32_t type;
  int32_t size;  // declared size of a text field; 0 for the number types
};

struct TableDecl {
  const char* name;
  int32_t margin;
  const FieldDecl* fields;
  size_t fieldCount;
  const char* const* indexes;
  size_t indexCount;
};

template <size_t N>
constexpr int32_t RecordSize(const FieldDecl (&fields)[N]) {
  int32_t size = 0;
  for (const FieldDecl& field : fields) size += WDB_FieldWidth(field.type, field.size);
  return size;
}

// A list's fields as definitions: number types are declared with size 0.
#define FIELD_NUMBER(member, type, Type) FieldDecl{#member, type, 0},
#define FIELD_TEXT(member, size) FieldDecl{#member, WDB_TYPE_STRING, size},
constexpr FieldDecl kSongFields[] = {MERVALE_SONG_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kSourceFields[] = {MERVALE_SOURCE_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kBurnFields[] = {MERVALE_BURN_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kBurnFailFields[] = {MERVALE_BURN_FAIL_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kPlaylistFields[] = {MERVALE_PLAYLIST_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kPlaylistCatFields[] = {MERVALE_PLAYLIST_CAT_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kArtistFields[] = {MERVALE_ARTIST_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kAlbumFields[] = {MERVALE_ALBUM_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
constexpr FieldDecl kGenreFields[] = {MERVALE_GENRE_FIELDS(FIELD_NUMBER, FIELD_TEXT)};
#undef FIELD_NUMBER
#undef FIELD_TEXT

constexpr const char* kSongIndexes[] = {"SongID", "Title", "FilePath"};
constexpr const char* kArtistIndexes[] = {"ArtistID"};
constexpr const char* kAlbumIndexes[] = {"AlbumID"};
constexpr const char* kGenreIndexes[] = {"GenreID"};

// Every field of a list has a member in `Class` named after it and of exactly its width: a wrong
// member type in a list, or a record or table member out of step with its field, fails the build
// here (naming the member) instead of binding or copying the wrong number of bytes.
#define NUMBER_FITS(member, type, Type)                             \
  static_assert(sizeof(Checked::member) == WDB_FieldWidth(type, 0), \
                #member " has exactly its field's width");
#define TEXT_FITS(member, size)                                                   \
  static_assert(sizeof(Checked::member) == WDB_FieldWidth(WDB_TYPE_STRING, size), \
                #member " has exactly its field's declared size");
#define CHECK_WIDTHS(Class, LIST) \
  struct Class##Widths {          \
    using Checked = Class;        \
    LIST(NUMBER_FITS, TEXT_FITS)  \
  };
// The table classes' bound members, and the records the library copies them to and from.
CHECK_WIDTHS(CTSongs, MERVALE_SONG_FIELDS)
CHECK_WIDTHS(TMVR_Song, MERVALE_SONG_FIELDS)
CHECK_WIDTHS(CTSources, MERVALE_SOURCE_FIELDS)
CHECK_WIDTHS(TMVR_Source, MERVALE_SOURCE_FIELDS)
CHECK_WIDTHS(CTBurns, MERVALE_BURN_FIELDS)
CHECK_WIDTHS(CTBurnFails, MERVALE_BURN_FAIL_FIELDS)
CHECK_WIDTHS(TMVR_Burn, MERVALE_BURN_FAIL_FIELDS)
CHECK_WIDTHS(CTPlaylists, MERVALE_PLAYLIST_FIELDS)
CHECK_WIDTHS(TMVR_Playlist, MERVALE_PLAYLIST_FIELDS)
CHECK_WIDTHS(CTPlaylistCats, MERVALE_PLAYLIST_CAT_FIELDS)
CHECK_WIDTHS(CTArtists, MERVALE_ARTIST_FIELDS)
CHECK_WIDTHS(TMVR_Artist, MERVALE_ARTIST_FIELDS)
CHECK_WIDTHS(CTAlbums, MERVALE_ALBUM_FIELDS)
CHECK_WIDTHS(TMVR_Album, MERVALE_ALBUM_FIELDS)
CHECK_WIDTHS(CTGenres, MERVALE_GENRE_FIELDS)
CHECK_WIDTHS(TMVR_Genre, MERVALE_GENRE_FIELDS)
#undef NUMBER_FITS
#undef TEXT_FITS
#undef CHECK_WIDTHS

// The record sizes are those of the database file's records.
static_assert(RecordSize(kSongFields) == 4488);
static_assert(RecordSize(kSourceFields) == 264);
static_assert(RecordSize(kBurnFields) == 20);
static_assert(RecordSize(kBurnFailFields) == 24);
static_assert(RecordSize(kPlaylistFields) == 40);
static_assert(RecordSize(kPlaylistCatFields) == 36);
static_assert(RecordSize(kArtistFields) == 264);
static_assert(RecordSize(kAlbumFields) == 524);
static_assert(RecordSize(kGenreFields) == 266);

template <size_t F, size_t I>
constexpr TableDecl Table(const char* name, int32_t margin, const FieldDecl (&fields)[F],
                          const char* const (&indexes)[I]) {
  return {name, margin, fields, F, indexes, I};
}
template <size_t F>
constexpr TableDecl Table(const char* name, int32_t margin, const FieldDecl (&fields)[F]) {
  return {name, margin, fields, F, nullptr, 0};
}

// DefineTable, then every field in order, then every index; the first refusal ends it.
bool Build(WDB_CTable& table, const TableDecl& decl) {
  if (!table.DefineTable(decl.name, decl.margin)) return false;
  for (size_t i = 0; i < decl.fieldCount; i++) {
    const FieldDecl& field = decl.fields[i];
    if (!table.AddField(field.name, field.type, field.size)) return false;
  }
  for (size_t i = 0; i < decl.indexCount; i++) {
    if (!table.AddIndex(decl.indexes[i])) return false;
  }
  return true;
}

// Binds a member of exactly the field's width; a field of another width is left alone.
template <typename Member>
void Bind(WDB_CTable& table, const char* field, Member& member, bool toBuffer) {
  table.BindField(field, &member, sizeof(Member), toBuffer);
}

// Where the field `name` lies in a record of `fields` (packed in order); -1 for a name the list
// lacks.
template <size_t N>
consteval int32_t DeclaredOffset(const FieldDecl (&fields)[N], std::string_view name) {
  int32_t offset = 0;
  for (const FieldDecl& field : fields) {
    if (name == field.name) return offset;
    offset += WDB_FieldWidth(field.type, field.size);
  }
  return -1;
}

// Whether `table` holds exactly the fields of `fields`: the same names and widths at the same
// offsets, in order. Binding by name then finds for each member the field the list puts there.
template <size_t N>
bool DefinedAs(const WDB_CTable& table, const FieldDecl (&fields)[N]) {
  if (table.fields.count != static_cast<int32_t>(N) || table.recordSize != RecordSize(fields)) {
    return false;
  }
  int32_t offset = 0;
  for (size_t i = 0; i < N; i++) {
    const WDB_Field& field = *table.fields.items[i];
    const int32_t width = WDB_FieldWidth(fields[i].type, fields[i].size);
    if (std::strncmp(field.name, fields[i].name, sizeof(field.name)) != 0 || field.width != width ||
        field.offset != offset) {
      return false;
    }
    offset += width;
  }
  return true;
}

// The member's bytes from the record buffer at the field's declared offset.
template <int32_t kOffset, typename Member>
void CopyFromRecord(Member& member, const uint8_t* record) {
  static_assert(kOffset >= 0, "every member has a declared field");
  std::memcpy(&member, record + kOffset, sizeof(Member));
}

}  // namespace

// Binds the member of one field of a list, either kind; used in every ExchangeFields below.
#define BIND_FIELD(member, ...) Bind(*this, #member, member, toBuffer);

bool CTSongs::Create() { return Build(*this, Table("Songs", kMargin, kSongFields, kSongIndexes)); }

bool CTSongs::DefinedAsDeclared() {
  if (declaredCheckedAt_ != DefinitionVersion()) {
    declared_ = DefinedAs(*this, kSongFields);
    declaredCheckedAt_ = DefinitionVersion();
  }
  return declared_;
}

// Copies one member of a song from its declared offset of the record buffer.
#define COPY_SONG_FIELD(member, ...) \
  CopyFromRecord<DeclaredOffset(kSongFields, #member)>(member, recordBuffer);

void CTSongs::ExchangeFields(bool toBuffer) {
  if (!toBuffer && recordBuffer != nullptr && DefinedAsDeclared()) {
    MERVALE_SONG_FIELDS(COPY_SONG_FIELD, COPY_SONG_FIELD)
    return;
  }
  MERVALE_SONG_FIELDS(BIND_FIELD, BIND_FIELD)
}

#undef COPY_SONG_FIELD

bool CTSources::Create() { return Build(*this, Table("Sources", kMargin, kSourceFields)); }

void CTSources::ExchangeFields(bool toBuffer) { MERVALE_SOURCE_FIELDS(BIND_FIELD, BIND_FIELD) }

bool CTBurns::Create() { return Build(*this, Table("Burns", kMargin, kBurnFields)); }

void CTBurns::ExchangeFields(bool toBuffer) { MERVALE_BURN_FIELDS(BIND_FIELD, BIND_FIELD) }

bool CTBurnFails::Create() { return Build(*this, Table("BurnFails", kMargin, kBurnFailFields)); }

// Bound in field order, although the members keep the order of CTBurns.
void CTBurnFails::ExchangeFields(bool toBuffer) { MERVALE_BURN_FAIL_FIELDS(BIND_FIELD, BIND_FIELD) }

bool CTPlaylists::Create() { return Build(*this, Table("Playlists", kMargin, kPlaylistFields)); }

void CTPlaylists::ExchangeFields(bool toBuffer) { MERVALE_PLAYLIST_FIELDS(BIND_FIELD, BIND_FIELD) }

bool CTPlaylistCats::Create() {
  return Build(*this, Table("PlaylistCats", kMargin, kPlaylistCatFields));
}

void CTPlaylistCats::ExchangeFields(bool toBuffer) {
  MERVALE_PLAYLIST_CAT_FIELDS(BIND_FIELD, BIND_FIELD)
}

bool CTArtists::Create() {
  return Build(*this, Table("Artists", kMargin, kArtistFields, kArtistIndexes));
}

void CTArtists::ExchangeFields(bool toBuffer) { MERVALE_ARTIST_FIELDS(BIND_FIELD, BIND_FIELD) }

bool CTAlbums::Create() {
  return Build(*this, Table("Albums", kMargin, kAlbumFields, kAlbumIndexes));
}

void CTAlbums::ExchangeFields(bool toBuffer) { MERVALE_ALBUM_FIELDS(BIND_FIELD, BIND_FIELD) }

bool CTGenres::Create() {
  return Build(*this, Table("Genres", kMargin, kGenreFields, kGenreIndexes));
}

void CTGenres::ExchangeFields(bool toBuffer) { MERVALE_GENRE_FIELDS(BIND_FIELD, BIND_FIELD) }

#undef BIND_FIELD
