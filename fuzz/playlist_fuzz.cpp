// Fuzz target: arbitrary bytes read as a playlist file, as the library's own file and as one
// another player wrote (an import of an .m3u8, and of an .m3u whose lines may be Latin-1). Besides
// the sanitizers, it checks what the reading promises:
//   - the text the writer makes of what was read reads back the same;
//   - the import resolves every entry to a song of the library or keeps it, one place an entry;
//   - a playlist exported (paths relative or absolute, without identifiers) and imported again
//     from the same folder finds the same songs, and so does the library's own file (identifiers
//     and relative paths) read back.
// Each file an entry names inside the scratch drive becomes a song first (removed again after the
// input), so the export is tried on paths the fuzzer chose.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/Paths.h"
#include "schema/CDBWexbridge.h"
#include "schema/FixedText.h"

#include "app/PlaylistFile.h"
#include "app/Playlists.h"
#include "fuzz/FuzzSupport.h"

namespace {

CDBWexbridge* database = nullptr;
MVRENG_CMervale* engine = nullptr;

// The most entries of an input made into songs; the rest are resolved as they are.
constexpr size_t kSongsPerInput = 8;

bool SameEntry(const PlaylistEntry& a, const PlaylistEntry& b) {
  return a.location == b.location && a.songId == b.songId && a.seconds == b.seconds &&
         a.title == b.title;
}

bool SameDocument(const PlaylistDocument& a, const PlaylistDocument& b) {
  if (a.name != b.name || a.isSearch != b.isSearch) return false;
  // A saved search keeps its query; entries beside it are not written.
  if (a.isSearch) {
    return a.search.query == b.search.query && a.search.sort == b.search.sort &&
           a.search.limit == b.search.limit;
  }
  if (a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); i++) {
    if (!SameEntry(a.entries[i], b.entries[i])) return false;
  }
  return true;
}

std::vector<int32_t> Ids(const std::vector<PlaylistItem>& items) {
  std::vector<int32_t> ids;
  for (const PlaylistItem& item : items) ids.push_back(item.songId);
  return ids;
}

// Adds a song for each entry whose file is in the scratch drive and not yet a song's; answers
// the identifiers added.
std::vector<int32_t> AddSongsNamed(const PlaylistDocument& document, const std::string& folder) {
  std::vector<int32_t> added;
  const std::string drive = mervale_fuzz::Scratch() + "/c/";
  for (const PlaylistEntry& entry : document.entries) {
    if (added.size() == kSongsPerInput) break;
    const std::string host = LocationHostPath(entry.location, folder, false);
    if (host.compare(0, drive.size(), drive) != 0) continue;
    TMVR_Song song;
    if (!platform::LibraryPath(host, song.FilePath, sizeof(song.FilePath))) continue;
    TMVR_Song existing;
    if (engine->FindSongByPath(existing, song.FilePath, 0)) continue;
    CopyCString(song.Title, "T");
    song.SongID = -1;
    // AddSong's 0 may be a refusal as well as the first song: the path tells.
    if (engine->AddSong(song, false) >= 0 && engine->FindSongByPath(existing, song.FilePath, 0)) {
      added.push_back(existing.SongID);
    }
  }
  return added;
}

// The ids the text of `items` (as PlaylistText writes it for `folder`) resolves to, read back.
std::vector<int32_t> ReadBack(PlaylistStore& store, const std::vector<PlaylistItem>& items,
                              const std::string& folder, bool absolute, bool withIds) {
  Playlist playlist;
  playlist.items = items;
  PlaylistDocument read;
  if (!ParsePlaylist(FormatPlaylist(PlaylistText(playlist, folder, absolute, withIds)), &read)) {
    __builtin_trap();  // the writer's text is always read whole
  }
  return Ids(store.Resolve(read, folder, LineText::kUtf8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mervale_fuzz::SetUp();
  database = new CDBWexbridge;
  engine = mervale_fuzz::InitializeLibrary(database);
  // Songs the seeds name, in the folder a foreign playlist is read from and beside it.
  for (const char* path :
       {"C:\\M\\lists\\One.mp3", "C:\\M\\A\\two.mp3", "C:\\M\\A\\Caf\xC3\xA9.mp3"}) {
    TMVR_Song song;
    CopyCString(song.FilePath, path);
    song.SongID = -1;
    if (engine->AddSong(song, false) < 0 || !engine->FindSongByPath(song, path, 0)) {
      __builtin_trap();
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PlaylistDocument document;
  (void)ParsePlaylist(bytes, &document);  // a damaged text is read as far as it goes

  PlaylistDocument again;
  if (!ParsePlaylist(FormatPlaylist(document), &again) || !SameDocument(document, again)) {
    __builtin_trap();
  }
  if (document.isSearch) return 0;

  const std::string folder = mervale_fuzz::Scratch() + "/c/M/lists";
  const std::vector<int32_t> added = AddSongsNamed(document, folder);
  PlaylistStore store(*engine, mervale_fuzz::Scratch() + "/c/Lib");
  for (LineText text : {LineText::kUtf8, LineText::kUtf8OrLatin1}) {
    const std::vector<PlaylistItem> items = store.Resolve(document, folder, text);
    if (items.size() != document.entries.size()) __builtin_trap();
    for (const PlaylistItem& item : items) {
      TMVR_Song song;
      if (item.songId >= 0 && !engine->GetSong(item.songId, song, false)) __builtin_trap();
    }
    const std::vector<int32_t> ids = Ids(items);
    if (ReadBack(store, items, folder, false, false) != ids ||
        ReadBack(store, items, folder, true, false) != ids ||
        ReadBack(store, items, store.Folder(), false, true) != ids) {
      __builtin_trap();
    }
  }

  // The first delete marks a song, the second removes it.
  for (int32_t id : added) {
    if (!engine->DeleteSong(id, false) || !engine->DeleteSong(id, false)) __builtin_trap();
  }
  return 0;
}
