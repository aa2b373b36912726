// Loading the web server's module from the running program's own place.

#include "tools/ServeModule.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/FileSystem.h"
#include "platform/LoadableModule.h"

#include "tools/ServeForward.h"

namespace {

// Where the module is for the program in `folder`: in its library folder when installed
// (MERVALE_MODULE_FOLDER, relative to the program's folder), else beside it (the build tree).
std::string ModulePath(const std::string& folder) {
  // Written without "..", for the message when it is missing.
  const std::string installed =
      (std::filesystem::path(folder) / MERVALE_MODULE_FOLDER / kServeModuleName)
          .lexically_normal()
          .string();
  if (platform::FileExists(installed.c_str())) return installed;
  const std::string beside = folder + "/" + std::string(kServeModuleName);
  return platform::FileExists(beside.c_str()) ? beside : installed;
}

// Loads the module and takes its table; nullptr with the reason in `*path` and `*error`.
const ServeEntries* Load(std::string* path, std::string* error) {
  const std::string folder = platform::ProgramFolder();
  if (folder.empty()) {
    *path = kServeModuleName;
    *error = "the program's own folder cannot be found";
    return nullptr;
  }
  *path = ModulePath(folder);
  static platform::LoadableModule module;
  if (!module.Open(*path, error)) return nullptr;
  void* entry = module.Find(kServeEntriesName, error);
  if (entry == nullptr) return nullptr;
  static const ProgramEntries program{RunForwardedCommand};
  const ServeEntries* entries = reinterpret_cast<ServeEntriesFunction>(entry)(&program);
  if (entries == nullptr) *error = "it gives no entries";
  return entries;
}

}  // namespace

const ServeEntries* LoadServeModule() {
  static bool tried = false;
  static const ServeEntries* entries = nullptr;
  if (tried) return entries;
  tried = true;
  std::string path, error;
  entries = Load(&path, &error);
  if (entries == nullptr) {
    std::fprintf(stderr, "mervale: the web server's module %s cannot be loaded: %s\n", path.c_str(),
                 error.c_str());
  }
  return entries;
}
