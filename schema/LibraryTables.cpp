// The nine table classes of the music library: each one's definition (name, margin, fields in
// record order, indexed fields) and the binding of its members to its fields. The record
// transfers live in LibraryTransfers.cpp. Same threading rule as WDB_CTable.

#include "schema/LibraryTables.h"

#include <cstddef>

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

constexpr FieldDecl kSongFields[] = {
    {"SongID", WDB_TYPE_ID, 0},          {"Title", WDB_TYPE_STRING, 256},
    {"TrackName", WDB_TYPE_STRING, 512}, {"Artist", WDB_TYPE_STRING, 256},
    {"Album", WDB_TYPE_STRING, 256},     {"MCDI", WDB_TYPE_STRING, 804},
    {"Comment", WDB_TYPE_STRING, 2048},  {"FilePath", WDB_TYPE_STRING, 260},
    {"Genre", WDB_TYPE_SHORT, 0},        {"Year", WDB_TYPE_SHORT, 0},
    {"BPM", WDB_TYPE_SHORT, 0},          {"Length", WDB_TYPE_LONG, 0},
    {"Format", WDB_TYPE_SHORT, 0},       {"SourceID", WDB_TYPE_FOREIGNID, 0},
    {"Plays", WDB_TYPE_LONG, 0},         {"BurnID", WDB_TYPE_FOREIGNID, 0},
    {"TrackNum", WDB_TYPE_SHORT, 0},     {"TrackCount", WDB_TYPE_SHORT, 0},
    {"FileSize", WDB_TYPE_LONG, 0},      {"FileDate", WDB_TYPE_LONG, 0},
    {"ImportDate", WDB_TYPE_LONG, 0},    {"Flags", WDB_TYPE_LONG, 0},
    {"BitRate", WDB_TYPE_SHORT, 0},      {"SampleRate", WDB_TYPE_SHORT, 0},
    {"Channels", WDB_TYPE_SHORT, 0},     {"StartMil", WDB_TYPE_LONG, 0},
    {"EndMil", WDB_TYPE_LONG, 0},        {"AutoStartMil", WDB_TYPE_LONG, 0},
    {"AutoEndMil", WDB_TYPE_LONG, 0},    {"MaxAmp", WDB_TYPE_QWORD, 0},
    {"Tag", WDB_TYPE_SHORT, 0},          {"PlayDate", WDB_TYPE_LONG, 0},
    {"ArtistID", WDB_TYPE_FOREIGNID, 0}, {"AlbumID", WDB_TYPE_FOREIGNID, 0},
    {"GenreID", WDB_TYPE_FOREIGNID, 0},
};
constexpr const char* kSongIndexes[] = {"SongID", "Title", "FilePath"};

constexpr FieldDecl kSourceFields[] = {
    {"SourceID", WDB_TYPE_ID, 0}, {"Type", WDB_TYPE_LONG, 0}, {"Name", WDB_TYPE_STRING, 256}};

constexpr FieldDecl kBurnFields[] = {{"BurnID", WDB_TYPE_ID, 0},  {"Date", WDB_TYPE_LONG, 0},
                                     {"Time", WDB_TYPE_LONG, 0},  {"MediaSize", WDB_TYPE_SHORT, 0},
                                     {"Mode", WDB_TYPE_SHORT, 0}, {"Flags", WDB_TYPE_LONG, 0}};

constexpr FieldDecl kBurnFailFields[] = {
    {"BurnID", WDB_TYPE_ID, 0},       {"Date", WDB_TYPE_LONG, 0},  {"Time", WDB_TYPE_LONG, 0},
    {"MediaSize", WDB_TYPE_SHORT, 0}, {"Mode", WDB_TYPE_SHORT, 0}, {"FailCode", WDB_TYPE_SHORT, 0},
    {"Track", WDB_TYPE_SHORT, 0},     {"Flags", WDB_TYPE_LONG, 0}};

constexpr FieldDecl kPlaylistFields[] = {
    {"ListID", WDB_TYPE_ID, 0}, {"Name", WDB_TYPE_STRING, 32}, {"CatID", WDB_TYPE_FOREIGNID, 0}};

constexpr FieldDecl kPlaylistCatFields[] = {{"ListCatID", WDB_TYPE_ID, 0},
                                            {"Name", WDB_TYPE_STRING, 32}};

constexpr FieldDecl kArtistFields[] = {
    {"ArtistID", WDB_TYPE_ID, 0}, {"Name", WDB_TYPE_STRING, 256}, {"Flags", WDB_TYPE_LONG, 0}};
constexpr const char* kArtistIndexes[] = {"ArtistID"};

constexpr FieldDecl kAlbumFields[] = {
    {"AlbumID", WDB_TYPE_ID, 0}, {"Name", WDB_TYPE_STRING, 256}, {"Artist", WDB_TYPE_STRING, 256},
    {"Year", WDB_TYPE_SHORT, 0}, {"Genre", WDB_TYPE_SHORT, 0},   {"Flags", WDB_TYPE_LONG, 0}};
constexpr const char* kAlbumIndexes[] = {"AlbumID"};

constexpr FieldDecl kGenreFields[] = {{"GenreID", WDB_TYPE_ID, 0},
                                      {"Name", WDB_TYPE_STRING, 256},
                                      {"Flags", WDB_TYPE_LONG, 0},
                                      {"Genre", WDB_TYPE_SHORT, 0}};
constexpr const char* kGenreIndexes[] = {"GenreID"};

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

}  // namespace

bool CTSongs::Create() { return Build(*this, Table("Songs", kMargin, kSongFields, kSongIndexes)); }

void CTSongs::ExchangeFields(bool toBuffer) {
  Bind(*this, "SongID", SongID, toBuffer);
  Bind(*this, "Title", Title, toBuffer);
  Bind(*this, "TrackName", TrackName, toBuffer);
  Bind(*this, "Artist", Artist, toBuffer);
  Bind(*this, "Album", Album, toBuffer);
  Bind(*this, "MCDI", MCDI, toBuffer);
  Bind(*this, "Comment", Comment, toBuffer);
  Bind(*this, "FilePath", FilePath, toBuffer);
  Bind(*this, "Genre", Genre, toBuffer);
  Bind(*this, "Year", Year, toBuffer);
  Bind(*this, "BPM", BPM, toBuffer);
  Bind(*this, "Length", Length, toBuffer);
  Bind(*this, "Format", Format, toBuffer);
  Bind(*this, "SourceID", SourceID, toBuffer);
  Bind(*this, "Plays", Plays, toBuffer);
  Bind(*this, "BurnID", BurnID, toBuffer);
  Bind(*this, "TrackNum", TrackNum, toBuffer);
  Bind(*this, "TrackCount", TrackCount, toBuffer);
  Bind(*this, "FileSize", FileSize, toBuffer);
  Bind(*this, "FileDate", FileDate, toBuffer);
  Bind(*this, "ImportDate", ImportDate, toBuffer);
  Bind(*this, "Flags", Flags, toBuffer);
  Bind(*this, "BitRate", BitRate, toBuffer);
  Bind(*this, "SampleRate", SampleRate, toBuffer);
  Bind(*this, "Channels", Channels, toBuffer);
  Bind(*this, "StartMil", StartMil, toBuffer);
  Bind(*this, "EndMil", EndMil, toBuffer);
  Bind(*this, "AutoStartMil", AutoStartMil, toBuffer);
  Bind(*this, "AutoEndMil", AutoEndMil, toBuffer);
  Bind(*this, "MaxAmp", MaxAmp, toBuffer);
  Bind(*this, "Tag", Tag, toBuffer);
  Bind(*this, "PlayDate", PlayDate, toBuffer);
  Bind(*this, "ArtistID", ArtistID, toBuffer);
  Bind(*this, "AlbumID", AlbumID, toBuffer);
  Bind(*this, "GenreID", GenreID, toBuffer);
}

bool CTSources::Create() { return Build(*this, Table("Sources", kMargin, kSourceFields)); }

void CTSources::ExchangeFields(bool toBuffer) {
  Bind(*this, "SourceID", SourceID, toBuffer);
  Bind(*this, "Type", Type, toBuffer);
  Bind(*this, "Name", Name, toBuffer);
}

bool CTBurns::Create() { return Build(*this, Table("Burns", kMargin, kBurnFields)); }

void CTBurns::ExchangeFields(bool toBuffer) {
  Bind(*this, "BurnID", BurnID, toBuffer);
  Bind(*this, "Date", Date, toBuffer);
  Bind(*this, "Time", Time, toBuffer);
  Bind(*this, "MediaSize", MediaSize, toBuffer);
  Bind(*this, "Mode", Mode, toBuffer);
  Bind(*this, "Flags", Flags, toBuffer);
}

bool CTBurnFails::Create() { return Build(*this, Table("BurnFails", kMargin, kBurnFailFields)); }

// Bound in field order, although the members keep the order of CTBurns.
void CTBurnFails::ExchangeFields(bool toBuffer) {
  Bind(*this, "BurnID", BurnID, toBuffer);
  Bind(*this, "Date", Date, toBuffer);
  Bind(*this, "Time", Time, toBuffer);
  Bind(*this, "MediaSize", MediaSize, toBuffer);
  Bind(*this, "Mode", Mode, toBuffer);
  Bind(*this, "FailCode", FailCode, toBuffer);
  Bind(*this, "Track", Track, toBuffer);
  Bind(*this, "Flags", Flags, toBuffer);
}

bool CTPlaylists::Create() { return Build(*this, Table("Playlists", kMargin, kPlaylistFields)); }

void CTPlaylists::ExchangeFields(bool toBuffer) {
  Bind(*this, "ListID", ListID, toBuffer);
  Bind(*this, "Name", Name, toBuffer);
  Bind(*this, "CatID", CatID, toBuffer);
}

bool CTPlaylistCats::Create() {
  return Build(*this, Table("PlaylistCats", kMargin, kPlaylistCatFields));
}

void CTPlaylistCats::ExchangeFields(bool toBuffer) {
  Bind(*this, "ListCatID", ListCatID, toBuffer);
  Bind(*this, "Name", Name, toBuffer);
}

bool CTArtists::Create() {
  return Build(*this, Table("Artists", kMargin, kArtistFields, kArtistIndexes));
}

void CTArtists::ExchangeFields(bool toBuffer) {
  Bind(*this, "ArtistID", ArtistID, toBuffer);
  Bind(*this, "Name", Name, toBuffer);
  Bind(*this, "Flags", Flags, toBuffer);
}

bool CTAlbums::Create() {
  return Build(*this, Table("Albums", kMargin, kAlbumFields, kAlbumIndexes));
}

void CTAlbums::ExchangeFields(bool toBuffer) {
  Bind(*this, "AlbumID", AlbumID, toBuffer);
  Bind(*this, "Name", Name, toBuffer);
  Bind(*this, "Artist", Artist, toBuffer);
  Bind(*this, "Year", Year, toBuffer);
  Bind(*this, "Genre", Genre, toBuffer);
  Bind(*this, "Flags", Flags, toBuffer);
}

bool CTGenres::Create() {
  return Build(*this, Table("Genres", kMargin, kGenreFields, kGenreIndexes));
}

void CTGenres::ExchangeFields(bool toBuffer) {
  Bind(*this, "GenreID", GenreID, toBuffer);
  Bind(*this, "Name", Name, toBuffer);
  Bind(*this, "Flags", Flags, toBuffer);
  Bind(*this, "Genre", Genre, toBuffer);
}
