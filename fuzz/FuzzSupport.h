// What every fuzz target shares: a scratch folder of its own (in memory where /dev/shm exists)
// that drive C: maps to and the process works in, with the user's home, registry, log and trash
// pointed into it before the platform layer first reads them, and the writing of an input to a
// file there, and an engine initialised over a new library. Single-threaded, as libFuzzer calls
// a target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/MVRENG_CMervale.h"
#include "platform/Registry.h"
#include "schema/CDBWexbridge.h"

namespace mervale_fuzz {

// The scratch folder; made by SetUp.
inline std::string& Scratch() {
  static std::string folder;
  return folder;
}

inline void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(Scratch(), ignored);
}

// Makes the scratch folder (removed again when the process exits) and points the environment into
// it. Call from LLVMFuzzerInitialize.
inline void SetUp() {
  std::error_code error;
  const char* base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/mervale-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  Scratch() = pattern;
  std::atexit(RemoveScratch);
  for (const char* folder : {"/c/Lib", "/home", "/config", "/state", "/data", "/registry"}) {
    std::filesystem::create_directories(pattern + folder, error);
  }
  setenv("HOME", (pattern + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);
  setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
  setenv("WEXBRIDGE_REGISTRY", (pattern + "/registry").c_str(), 1);
  setenv("WEXBRIDGE_LOG", "/dev/null", 1);
  setenv("WEXBRIDGE_DRIVES", ("C=" + pattern + "/c").c_str(), 1);
  std::filesystem::current_path(pattern, error);
  if (error) std::abort();
}

// Writes `size` bytes to the host file `hostPath`, replacing it.
inline void WriteInput(const std::string& hostPath, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(hostPath.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

// Names C:\Lib\ as the library folder in the registry and initialises an engine over a new
// library there, as an application does. Traps when that fails.
inline MVRENG_CMervale* InitializeLibrary(CDBWexbridge* database) {
  HKEY key = nullptr;
  const char directory[] = "C:\\Lib\\";
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key) != ERROR_SUCCESS ||
      RegSetValueExA(key, "LibraryPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory),
                     sizeof(directory)) != ERROR_SUCCESS) {
    __builtin_trap();
  }
  RegCloseKey(key);
  auto* engine = new MVRENG_CMervale;
  if (!engine->Initialize(database)) __builtin_trap();
  return engine;
}

}  // namespace mervale_fuzz
