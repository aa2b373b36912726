// Fuzz target: arbitrary bytes imported as an ".mp3", a ".wav" and a ".wma" file into a library.
// Each import either refuses the file or stores a song and sends its copy to a window; a stored
// song must then be found by its path, and is removed again so the library stays small.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "library/ImportTypes.h"
#include "library/MVRENG_CMervale.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "schema/CDBWexbridge.h"

#include "fuzz/FuzzSupport.h"

namespace {

CDBWexbridge* database = nullptr;
MVRENG_CMervale* engine = nullptr;
HWND window = nullptr;

// The window gives every song copy it receives back to the engine.
LRESULT Receive(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_IMPORT_FOUNDSONG) engine->DeallocSong(reinterpret_cast<TMVR_Song*>(lParam));
  return 0;
}

void ImportAs(const char* name, const uint8_t* data, size_t size) {
  mervale_fuzz::WriteInput(mervale_fuzz::Scratch() + "/c/In/" + name, data, size);
  TMVR_ImportEntry entry{};
  std::snprintf(entry.path, sizeof(entry.path), "C:\\In\\%s", name);
  entry.format = kFormatNone;
  const int32_t id =
      engine->ImportSong(window, kImportMpeg | kImportWav | kImportWma, entry, true, nullptr);
  if (id < 0) return;
  TMVR_Song found;
  if (!engine->FindSongByPath(found, entry.path, 0) || found.SongID != id) __builtin_trap();
  // The first delete marks the song, the second removes it; the file stays.
  if (!engine->DeleteSong(id, false) || !engine->DeleteSong(id, false)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mervale_fuzz::SetUp();
  std::error_code error;
  std::filesystem::create_directories(mervale_fuzz::Scratch() + "/c/In", error);
  database = new CDBWexbridge;
  engine = mervale_fuzz::InitializeLibrary(database);
  window = CreateMessageWindow(Receive);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImportAs("x.mp3", data, size);
  ImportAs("x.wav", data, size);
  ImportAs("x.wma", data, size);
  return 0;
}
