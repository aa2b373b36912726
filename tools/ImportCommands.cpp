// The commands that bring music files in: import and update.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AudioFormats.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include "app/ImportReport.h"
#include "app/ImportRun.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/UpdateRun.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"
#include "tools/ServeForward.h"

namespace {

// The program's names of every format, joined by `separator`.
std::string FormatNames(const char* separator) {
  std::string names;
  for (const platform::AudioFormat& format : platform::AudioFormats()) {
    if (!names.empty()) names += separator;
    names += format.name;
  }
  return names;
}

// The format named `name` ("mpeg" also names MPEG audio); null for an unknown name.
const platform::AudioFormat* NamedFormat(const std::string& name) {
  return platform::AudioFormatByName(name == "mpeg" ? "mp3" : name.c_str());
}

// "mp3,wav" to the format bits of the import flags; -1 for an unknown name.
int FormatBits(const std::string& list) {
  int bits = 0;
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const platform::AudioFormat* format = NamedFormat(name);
    if (format == nullptr) return -1;
    bits |= format->importBit;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return bits;
}

// "mp3=30" to the minimum-length bits of the import flags; -1 when it cannot be expressed.
int MinimumLengthBits(const std::string& setting) {
  size_t equals = setting.find('=');
  if (equals == std::string::npos) return -1;
  const platform::AudioFormat* format = NamedFormat(setting.substr(0, equals));
  const std::string seconds = setting.substr(equals + 1);
  int choice = seconds == "0"    ? 0
               : seconds == "15" ? 1
               : seconds == "30" ? 2
               : seconds == "60" ? 3
                                 : -1;
  if (choice < 0 || format == nullptr) return -1;
  return platform::MinimumLengthBits(*format, choice);
}

// The folders of a favourites file, one a line ('#' starts a comment line), made absolute.
// False when the file cannot be read.
// Reads the favourites list `file`; false with the reason in `why` when it cannot be read (a
// FIFO, device or socket is refused at once, never waited on).
bool ReadFavorites(const CommandContext& context, const std::string& file,
                   std::vector<std::string>* folders, std::string* why) {
  FILE* list = platform::OpenFile(UserPath(context, file).c_str(), "r");
  if (list == nullptr) {
    const bool notAFile = errno == EINVAL || errno == ENXIO;
    *why = notAFile ? "not a regular file" : std::strerror(errno);
    return false;
  }
  char line[4096];
  while (std::fgets(line, sizeof(line), list) != nullptr) {
    std::string folder = line;
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r')) folder.pop_back();
    if (!folder.empty() && folder[0] != '#') folders->push_back(UserPath(context, folder));
  }
  (void)platform::CloseFile(list);  // read only: nothing to lose
  return true;
}

// Why the host folder `folder` cannot be imported ("no such folder", "not a folder"), or null.
const char* FolderProblem(const std::string& folder) {
  char path[260];
  platform::FileStatus status;
  if (!platform::LibraryPath(folder, path, sizeof(path))) return nullptr;  // told by the import
  if (!platform::GetFileStatus(path, &status)) return "no such folder";
  return status.isDirectory ? nullptr : "not a folder";
}

// Whether the host path `path` is a regular file (what `import FILE` takes).
bool IsRegularFile(const std::string& path) {
  platform::FileStatus status;
  return platform::GetFileStatus(path.c_str(), &status) && status.isRegular;
}

// The paths of `rest` made absolute into `request`: folders, or music files (each named like
// its format) to import one by one. kExitOk, or the exit code with the message printed.
int ReadImportPaths(const CommandContext& context, const std::vector<std::string>& rest,
                    ImportRequest* request) {
  size_t files = 0;
  for (const std::string& given : rest) {
    const std::string path = UserPath(context, given);
    if (IsRegularFile(path)) {
      files++;
      if (platform::AudioFormatFoundByExtension(path.c_str()) == nullptr) {
        return Fail("cannot import " + given + ": not named as music (" + FormatNames(", ") + ")");
      }
    } else if (const char* why = FolderProblem(path); why != nullptr) {
      return Fail("cannot import " + given + ": " + why);
    }
    request->folders.push_back(path);
  }
  if (files == 0) return kExitOk;
  if (files < rest.size() || request->kind == ImportRequest::Kind::kFavorites) {
    return Fail("import takes folders or music files, not both", kExitUsage);
  }
  request->kind = ImportRequest::Kind::kFiles;
  return kExitOk;
}

int RunImportRequest(LibrarySession& session, const ImportRequest& request, Reply& reply) {
  return ReportImport(RunImport(session.engine(), request), request.verbose, session.folder(),
                      reply);
}

// The action of `request` and its run by a running server, as import has them.
void SetImportAction(CommandContext& context, const ImportRequest& request, CommandAction* action) {
  *action = [request](LibrarySession& session, Reply& reply) -> int {
    return RunImportRequest(session, request, reply);
  };
  context.runOnServer = [request](const LibrarySession& refused, int* code) {
    return ImportOnServer(refused, request, code);
  };
}

int PrepareImport(CommandContext& context, CommandAction* action) {
  Options options(context);
  ImportRequest request;
  request.kind = options.Flag("--no-recurse") ? ImportRequest::Kind::kSingleFolder
                                              : ImportRequest::Kind::kTree;
  std::string favorites, formats = FormatNames(",");
  bool fromFavorites = options.Value("--favorites", &favorites);
  request.verbose = options.Flag("--verbose");
  options.Value("--formats", &formats);
  request.skip = UserPaths(context, options.Values("--skip"));
  request.importFlags = FormatBits(formats);
  if (request.importFlags <= 0)
    return Fail("--formats takes a list of " + FormatNames(", "), kExitUsage);
  for (const std::string& setting : options.Values("--min-length")) {
    int bits = MinimumLengthBits(setting);
    if (bits < 0)
      return Fail("--min-length takes FORMAT=SECONDS with 0, 15, 30 or 60 seconds", kExitUsage);
    request.importFlags |= bits;
  }
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (fromFavorites) {
    request.kind = ImportRequest::Kind::kFavorites;
    std::string why;
    if (!ReadFavorites(context, favorites, &request.folders, &why)) {
      return Fail("cannot read " + favorites + ": " + why);
    }
  }
  if (int code = ReadImportPaths(context, rest, &request); code != kExitOk) return code;
  if (request.folders.empty()) {
    // Your music folder, said by name when it is not there.
    request.folders.push_back(DefaultMusicFolder());
    if (const char* why = FolderProblem(request.folders.back()); why != nullptr) {
      return Fail("cannot import your music folder " + request.folders.back() + ": " + why +
                  " (name the folders to import, or set XDG_MUSIC_DIR)");
    }
  }
  request.progress = platform::IsTerminal(stderr);
  request.recordFolders = true;
  SetImportAction(context, request, action);
  return kExitOk;
}

int PrepareUpdate(CommandContext& context, CommandAction* action) {
  Options options(context);
  UpdateRequest request;
  request.prune = options.Flag("--prune");
  request.verbose = options.Flag("--verbose");
  std::string formats = FormatNames(",");
  options.Value("--formats", &formats);
  request.importFlags = FormatBits(formats);
  if (request.importFlags <= 0)
    return Fail("--formats takes a list of " + FormatNames(", "), kExitUsage);
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  for (const std::string& folder : rest) {
    request.folders.push_back(UserPath(context, folder));
    // A folder that is gone is checked for its songs; anything else must be a folder.
    const char* why = FolderProblem(request.folders.back());
    if (why != nullptr && std::strcmp(why, "no such folder") != 0) {
      return Fail("cannot update " + folder + ": " + why);
    }
  }
  request.progress = platform::IsTerminal(stderr);
  *action = [request](LibrarySession& session, Reply& reply) -> int {
    return RunUpdateRequest(session, request, reply);
  };
  context.runOnServer = [request](const LibrarySession& refused, int* code) {
    return UpdateOnServer(refused, request, code);
  };
  return kExitOk;
}

// What import does, for its help and the manual page.
const char* ImportHelp() {
  static const std::string help =
      "Imports every folder tree given (default: your music folder), or the music files given, "
      "one by one. A file that is a song whose file left its old path moves that song (it keeps "
      "its plays at its new path). --formats takes any of " +
      FormatNames(",") +
      " (default: all). The files refused are named with the reason (the first ten; "
      "--verbose names them all, and what was passed over: no music file, unreadable, a link "
      "back into the walk), and the files of formats left out are counted. Ctrl-C stops the "
      "import and keeps what it stored.";
  return help.c_str();
}

}  // namespace

int PrepareFileImport(CommandContext& context, const std::vector<std::string>& files,
                      CommandAction* action) {
  ImportRequest request;
  request.kind = ImportRequest::Kind::kFiles;
  request.importFlags = AllFormatsFlags();
  for (const std::string& given : files) {
    const std::string path = UserPath(context, given);
    if (!IsRegularFile(path)) return Fail("cannot restore " + given + ": no such file");
    if (platform::AudioFormatFoundByExtension(path.c_str()) == nullptr) {
      return Fail("cannot restore " + given + ": not named as music (" + FormatNames(", ") + ")");
    }
    request.folders.push_back(path);
  }
  request.progress = platform::IsTerminal(stderr);
  SetImportAction(context, request, action);
  return kExitOk;
}

std::vector<Command> ImportCommands() {
  return {
      {"import",
       "import music folders (or files) into the library",
       "[PATH ...]",
       ImportHelp(),
       {{"--no-recurse", nullptr, "only the folders themselves, not their subfolders"},
        {"--favorites", "FILE", "import the folders listed in FILE, one a line"},
        {"--skip", "DIR", "leave DIR out (may be given again)"},
        {"--formats", "LIST", "the formats to import, separated by commas"},
        {"--min-length", "FORMAT=SECONDS", "refuse shorter files; SECONDS is 0, 15, 30 or 60"},
        {"--verbose", nullptr, "name every file refused or passed over"}},
       PrepareImport,
       true,
       Forwarding::kRun},
      {"update",
       "follow changes of the music files on disk",
       "[PATH ...]",
       "Reads again the songs under each folder given whose files changed size or date, follows "
       "the files that moved (a song keeps its plays at its new path), marks as deleted the "
       "songs whose files are gone, and imports the new files. Without a folder every song of "
       "the library is checked and the music folders it imported from are walked for new files. "
       "A music folder missing or empty where songs were stops the update (is the drive "
       "mounted?); a song an update marked gone is unmarked when its file is back. Music files "
       "are only read.",
       {{"--prune", nullptr, "remove the songs whose files are gone instead of marking them"},
        {"--formats", "LIST", "the formats of new files to import, separated by commas"},
        {"--verbose", nullptr, "name every song changed, gone and added"}},
       PrepareUpdate,
       true,
       Forwarding::kRun},
  };
}
