// Writes the small seed corpora of the fuzz targets: make_seeds <corpus folder>. The ".wdb" seeds
// are written by the engine itself: library files whose tables (at the positions of the nine
// library classes) have a few fields of every type, indexes and a handful of records, so each
// stays a few hundred bytes. The query seeds are short term lists in the target's input format.
// Deterministic: the same seeds every run.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/WDB_CTable.h"
#include "schema/CDBWexbridge.h"

#include "fuzz/FuzzSupport.h"
#include "tests/support/AudioGenerators.h"

namespace {

// One field of a seed table, passed unchanged to AddField; type is a WDB_TYPE code, and in the
// tables below size is zero except for the text fields.
struct FieldDef {
  const char* name;
  int32_t type;
  int32_t size;
};

// The layout and content of one table. Its position in the vector given to WriteSeed matters: that
// position is what CreateTableClass receives, and the records are later added to the table found
// at the same position.
struct TableDef {
  const char* name;
  int32_t margin;
  std::vector<FieldDef> fields;
  // Each name must be one of the table's own fields, which are all added before the first index.
  std::vector<const char*> indexes;
  int records;
};

// Record `n` of a table: every field filled from n (texts "v<n>" cut to their size).
void FillRecord(WDB_CTable& table, int n) {
  for (int32_t i = 0; i < table.fields.count; i++) {
    const WDB_Field* field = table.fields.items[i];
    // The ID is not filled from n; it stays as the table itself provides it.
    if (field->type == WDB_TYPE_ID) continue;
    uint8_t value[8] = {};
    if (field->type == WDB_TYPE_STRING) {
      // Texts do not simply rise with n: records 0 to 3 give v0, v2, v4, v1, so an index on the
      // field must order them differently from the file. The digits repeat after five records, and
      // the x's make the text differ between fields.
      const std::string text = "v" + std::to_string(n * 7 % 5) + std::string(field->index, 'x');
      // The buffer starts zeroed and the copy leaves its last byte alone, so the text stays
      // terminated: a field 6 bytes wide keeps at most 5 characters.
      std::vector<uint8_t> bytes(static_cast<size_t>(field->width), 0);
      std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size() - 1));
      (void)table.SetFieldValue(i, bytes.data());
      continue;
    }
    // Small numbers that differ by field and record: field 1 gets 0 in record 0 and 8 in record 2,
    // field 3 gets 14 in record 2.
    const int64_t number = (n + 1) * (i + 3) - 4;
    std::memcpy(value, &number, sizeof(number));
    (void)table.SetFieldValue(i, value);
  }
}

// Writes a library file with `defs` as its tables at `path`, then adds the records.
bool WriteSeed(const std::string& hostPath, const std::vector<TableDef>& defs) {
  std::error_code error;
  const std::string path = "C:\\Lib\\Wexbridge.wdb";
  std::filesystem::remove(mervale_fuzz::Scratch() + "/c/Lib/Wexbridge.wdb", error);
  {
    CDBWexbridge database;
    database.header.creationDate = 20020307;
    database.header.creationTime = 905;
    std::strcpy(database.header.description, "Alpha beta");
    if (!database.WDB_CDatabase::Create(path.c_str())) return false;
    for (size_t i = 0; i < defs.size(); i++) {
      WDB_CTable* table = database.CreateTableClass(static_cast<int>(i));
      if (table == nullptr) return false;
      table->database = &database;
      bool ok = table->DefineTable(defs[i].name, defs[i].margin);
      for (const FieldDef& field : defs[i].fields) {
        ok = ok && table->AddField(field.name, field.type, field.size);
      }
      for (const char* index : defs[i].indexes) ok = ok && table->AddIndex(index);
      ok = ok && table->AllocateRecordBuffer() && database.AddTable(table);
      if (!ok) return false;
    }
    database.isOpen = true;
    database.modified = true;
    if (!database.Close(nullptr)) return false;
  }
  // Opened as a plain database: these tables are no music library's, which the library's own
  // Open would refuse.
  CDBWexbridge database;
  if (!database.WDB_CDatabase::Open(path.c_str())) return false;
  for (size_t i = 0; i < defs.size(); i++) {
    WDB_CTable* table = database.tables.items[i];
    for (int n = 0; n < defs[i].records; n++) {
      if (!table->AddNew()) return false;
      FillRecord(*table, n);
      if (!table->Update()) return false;
    }
  }
  if (!database.Close(nullptr)) return false;
  return std::filesystem::copy_file(mervale_fuzz::Scratch() + "/c/Lib/Wexbridge.wdb", hostPath,
                                    std::filesystem::copy_options::overwrite_existing, error);
}

// The order is that of the library classes and must not change. The argument does not govern every
// table: with 0, Playlists still gets one record and Genres two; with 3, Burns gets 3 / 2 = 1.
std::vector<TableDef> NineTables(int records) {
  return {
      {"Songs",
       2,
       {{"SongID", 1, 0}, {"Title", 7, 12}, {"FilePath", 7, 16}, {"Flags", 5, 0}},
       {"SongID", "Title", "FilePath"},
       records},
      {"Sources", 1, {{"SourceID", 1, 0}, {"Name", 7, 8}}, {}, records},
      {"Burns", 1, {{"BurnID", 1, 0}, {"MediaSize", 4, 0}, {"Mode", 3, 0}}, {}, records / 2},
      {"BurnFails", 1, {{"BurnID", 1, 0}, {"FailCode", 4, 0}}, {}, 0},
      {"Playlists", 1, {{"ListID", 1, 0}, {"CatID", 2, 0}}, {}, 1},
      {"PlaylistCats", 0, {{"ListCatID", 1, 0}, {"Name", 7, 6}}, {}, 0},
      {"Artists", 2, {{"ArtistID", 1, 0}, {"Name", 7, 10}, {"Flags", 5, 0}}, {"ArtistID"}, records},
      {"Albums",
       2,
       {{"AlbumID", 1, 0}, {"Name", 7, 10}, {"MaxAmp", 6, 0}},
       {"AlbumID", "Name"},
       records},
      {"Genres", 1, {{"GenreID", 1, 0}, {"Genre", 4, 0}}, {"GenreID"}, 2},
  };
}

bool WriteWdbSeeds(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return WriteSeed((folder / "empty.wdb").string(), NineTables(0)) &&
         WriteSeed((folder / "few.wdb").string(), NineTables(3)) &&
         WriteSeed((folder / "songs.wdb").string(),
                   {{"Songs", 1, {{"SongID", 1, 0}, {"Title", 7, 8}}, {"Title"}, 4}}) &&
         WriteSeed((folder / "none.wdb").string(), {});
}

// Writes each (name, bytes) of `seeds` as a file in `folder`; false when one could not be written.
bool WriteSeedFiles(const std::filesystem::path& folder,
                    const std::vector<std::pair<std::string, std::string>>& seeds) {
  for (const auto& [name, bytes] : seeds) {
    FILE* file = std::fopen((folder / name).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      return false;
    }
  }
  return true;
}

// One term of a query input (the format is described at the top of query_fuzz.cpp).
std::string Term(uint8_t list, uint8_t field, uint8_t op, const std::string& text) {
  // The 1 marks a text value, and the NUL ends it: list 0, field 1, op 1 and "love" make nine
  // bytes. A list byte of 0xFF would be read as the path mark.
  return std::string{static_cast<char>(list), static_cast<char>(field), static_cast<char>(op), 1} +
         text + std::string(1, '\0');
}
// A literal 0 as the last argument picks this overload, since int is an exact match.
std::string Term(uint8_t list, uint8_t field, uint8_t op, int32_t number) {
  std::string term{static_cast<char>(list), static_cast<char>(field), static_cast<char>(op), 0};
  // Shifting writes the low byte first on any host: 1995 becomes CB 07 00 00.
  for (int i = 0; i < 4; i++) term.push_back(static_cast<char>(number >> (8 * i)));
  return term;
}

bool WriteQuerySeeds(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string mark(1, '\xFF');
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"title_contains", Term(0, 1, 1, "love") + mark + "C:\\Music\\Artist - Album - Title.mp3"},
      {"year_or_genre",
       Term(1, 9, 7, 1995) + Term(0, 8, 2, "Rock") + mark + "C:\\A - B\\07 - Song.wav"},
      {"free_text", Term(0, 16, 1, "jay") + mark + "C:\\Music\\1999.mp3"},
      {"raw_field", Term(2, 0x85, 5, 3) + Term(3, 13, 3, 0) + mark + "Band - Record\\Track.mp3"},
  };
  return WriteSeedFiles(folder, seeds);
}

// Playlist files: the library's own, other players' (a byte-order mark, CRLF, Windows and file://
// paths, Latin-1 bytes in a .m3u), a saved search and a text cut short by a NUL.
bool WritePlaylistSeeds(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"own.m3u8",
       "#EXTM3U\n#PLAYLIST:Road trip\n#MERVALE-SONG:1\n#EXTINF:215,Ada - One\nOne.mp3\n"
       "#MERVALE-SONG:2\n#EXTINF:-1,\n../A/two.mp3\n"},
      {"foreign.m3u8",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12 tvg-id=\"a,b\",Two\r\n..\\A\\TWO.mp3\r\n"
       "file:///nowhere/Caf%C3%A9.mp3\r\nhttp://radio.example/stream\r\n# a comment\r\n"
       "C:\\M\\lists\\one.MP3\r\n"},
      {"latin1.m3u", "#EXTM3U\n#EXTINF:3,Caf\xE9\n../A/Caf\xE9.mp3\n"},
      {"search.m3u8",
       "#EXTM3U\n#PLAYLIST:Recent\n#MERVALE-QUERY:imported>=-7d\n#MERVALE-SORT:-imported\n"
       "#MERVALE-LIMIT:100\n"},
      {"damaged.m3u8", std::string("#EXTM3U\rOne.mp3\r\0../A/two.mp3\r", 30)},
  };
  return WriteSeedFiles(folder, seeds);
}

// Audio inputs: short generated files of each format, with and without tags.
bool WriteAudioSeeds(const std::filesystem::path& folder) {
  using namespace mervale_audio;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  Id3v2Fields tags;
  tags.title = "Title";
  tags.artist = "Artist";
  tags.album = "Album";
  tags.track = "3/12";
  // The same genre number as in the ID3v1 tag of mpeg_tagged, in the parenthesised form ID3v2
  // uses.
  tags.genre = "(17)";
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"mpeg", MpegAudio(4)},
      {"mpeg_tagged", Id3v2Tag(tags) + MpegAudio(3, {2, 160, true}) + Id3v1Tag("T", "A", 2, 17)},
      {"mpeg_xing", XingFrame(1000) + MpegAudio(2, {1, 128, false})},
      {"wav", WavFile(40)},
      {"wav_truncated", WavFile(20, 8000, 2, 8, 5000)},
      {"wma", AsfFile(100, 2000)},
      {"wav_ima_adpcm", WavFrom({.format = 0x11,
                                 .byteRate = 4055,
                                 .blockAlign = 256,
                                 .bits = 4,
                                 .fmtExtra = Bytes("\x02\x00\xF9\x01", 4),
                                 .factSamples = 1000,
                                 .data = Bytes(512, '\0')})},
      {"wav_mpeg", WavFrom({.format = 0x55,
                            .channels = 2,
                            .sampleRate = 48000,
                            .byteRate = 0,
                            .blockAlign = 1,
                            .bits = 0,
                            .data = MpegAudio(3)})},
      {"wav_rf64", WavFrom({.chunksBefore = 3, .data = Bytes(64, '\0'), .rf64 = true})},
      {"flac", FlacFile(300)},
      {"ogg_vorbis", OggVorbisFile(200)},
      {"opus", OpusFile(100)},
      {"m4a_aac", Mp4File(100)},
      {"m4a_alac", Mp4File(100, Mp4Codec::kAlac)},
      {"aiff", AiffFile(20)},
  };
  for (const auto& [name, bytes] : seeds) WriteBytesTo(folder / name, bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
    return 2;
  }
  std::error_code error;
  const std::filesystem::path corpus = std::filesystem::absolute(argv[1], error);
  mervale_fuzz::SetUp();
  if (!WriteWdbSeeds(corpus / "wdb_open_fuzz") || !WriteQuerySeeds(corpus / "query_fuzz") ||
      !WriteAudioSeeds(corpus / "import_fuzz") || !WritePlaylistSeeds(corpus / "playlist_fuzz")) {
    std::fprintf(stderr, "make_seeds: could not write the seeds\n");
    return 1;
  }
  return 0;
}
