// An application built on the Mervale library: opens the library kept in a folder (making it
// there on first use), imports a music folder into it through the facade, then prints the ten
// most played songs and the songs whose texts hold a word.
//
//   music_report LIBRARY_FOLDER MUSIC_FOLDER [WORD]
//
// Everything the engine keeps stays in LIBRARY_FOLDER: the library file, the settings store
// that names the folder to the engine, the log (unless WEXBRIDGE_LOG names another file) and
// the rewrite log the engine writes in the current folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/Mervale.h"

namespace {

// Points the engine at `folder`: its settings store lives there and names it as the library's
// folder, and the process works in it.
bool KeepLibraryIn(const std::filesystem::path& folder) {
  std::filesystem::path settings = folder / "settings";
  std::error_code error;
  std::filesystem::create_directories(settings, error);
  if (!error) std::filesystem::current_path(folder, error);
  if (error) return false;
  if (setenv("WEXBRIDGE_REGISTRY", settings.c_str(), 1) != 0 ||
      setenv("WEXBRIDGE_LOG", (folder / "mervale.log").c_str(), 0) != 0) {
    return false;
  }
  return mervale::UseLibraryFolder(folder.string());
}

void PrintSongs(MVRENG_CMervale& engine, const char* heading, VXList<TMVR_Song>* songs) {
  std::printf("%s\n", heading);
  if (songs == nullptr || songs->count == 0) std::printf("  (none)\n");
  for (int32_t i = 0; songs != nullptr && i < songs->count; i++) {
    const TMVR_Song& song = songs->items[i];
    std::printf("  %3d plays  %s - %s (%s)\n", song.Plays, song.Artist, song.Title, song.Album);
  }
  engine.DeallocSongList(songs, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s LIBRARY_FOLDER MUSIC_FOLDER [WORD]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  const std::filesystem::path music = std::filesystem::absolute(argv[2]);
  if (!std::filesystem::is_directory(music)) {
    std::fprintf(stderr, "%s is not a folder\n", music.c_str());
    return 1;
  }
  if (!KeepLibraryIn(folder)) {
    std::fprintf(stderr, "cannot keep a library in %s\n", folder.c_str());
    return 1;
  }

  CDBWexbridge database;
  MVRENG_CMervale engine;
  if (!engine.Initialize(&database)) {
    std::fprintf(stderr, "cannot open the library in %s (see its log)\n", folder.c_str());
    return 1;
  }
  std::printf("Library: %s, %d songs\n", engine.path, engine.GetSongCount());

  // Every format the engine reads, no minimum length. Without a window, the import's progress
  // messages are not sent; it returns when the whole tree is done.
  std::string musicFolder = mervale::LibraryFolder(music.string());
  VXList<TVXPath> skip;
  const bool imported = !musicFolder.empty() &&
                        engine.ImportAllFolders(nullptr, kImportMpeg | kImportWav | kImportWma,
                                                musicFolder.data(), skip);
  if (!imported) std::fprintf(stderr, "the import of %s did not finish\n", music.c_str());
  std::printf("After importing %s: %d songs\n", music.c_str(), engine.GetSongCount());

  PrintSongs(engine, "The ten most played:", engine.FindSongsByFaves(10));
  if (argc == 4) {
    const std::string heading = std::string("Songs with \"") + argv[3] + "\":";
    PrintSongs(engine, heading.c_str(), engine.FindSongsByText(argv[3]));
  }

  if (!engine.Shutdown(nullptr)) {
    std::fprintf(stderr, "saving the library failed (see its log)\n");
    return 1;
  }
  return imported ? 0 : 1;
}
