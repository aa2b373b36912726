// The note of a running server: its port in the lock, its token in a private file.

#include "app/ServerNote.h"

#include <charconv>
#include <string>

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"

#include "app/LibrarySession.h"

namespace {

constexpr size_t kTokenLimit = 256;

// Where the token of server process `process` of the library in `hostFolder` is kept: under the
// user's run-time folder, else beside the library's lock (`fallback` set then, with the reason).
std::string TokenPath(const std::string& hostFolder, long process, bool* fallback,
                      std::string* why) {
  const std::string runtime = platform::UserRuntimeFolder("mervale", why);
  *fallback = runtime.empty();
  if (*fallback) return hostFolder + "/Wexbridge.wdb.serve";
  return runtime + "/serve-" + std::to_string(process) + ".token";
}

}  // namespace

int NotedPort(const std::string& lines) {
  const std::string key = "port ";
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    if (lines.compare(at, key.size(), key) == 0) {
      long port = 0;
      const char* first = lines.data() + at + key.size();
      const auto read = std::from_chars(first, lines.data() + end, port);
      if (read.ec == std::errc() && read.ptr == lines.data() + end && port > 0 && port < 65536) {
        return static_cast<int>(port);
      }
    }
    at = end + 1;
  }
  return 0;
}

std::string NotedToken(const std::string& hostFolder, long holder) {
  bool fallback = false;
  std::string why, token;
  const std::string path = TokenPath(hostFolder, holder, &fallback, &why);
  if (platform::ReadPrivateFile(path, kTokenLimit, &token) || fallback) return token;
  // A server that could not use the run-time folder kept it beside the lock.
  (void)platform::ReadPrivateFile(hostFolder + "/Wexbridge.wdb.serve", kTokenLimit, &token);
  return token;
}

bool NoteServer(LibrarySession& session, int port, const std::string& token) {
  bool fallback = false;
  std::string why;
  const std::string path =
      TokenPath(session.folder(), platform::CurrentProcessId(), &fallback, &why);
  if (fallback) {
    Log(("serve: the run-time folder cannot be used (" + why + "); the token is kept in " + path)
            .c_str());
  }
  if (!platform::WritePrivateFile(path, token)) return false;
  if (session.RecordInLock("port " + std::to_string(port) + "\n")) return true;
  RemoveServerNote(session);
  return false;
}

void RemoveServerNote(LibrarySession& session) {
  // What is left behind names a process that no longer holds the lock, or a token no server takes.
  (void)session.RecordInLock("");
  bool fallback = false;
  std::string why;
  const std::string path =
      TokenPath(session.folder(), platform::CurrentProcessId(), &fallback, &why);
  (void)platform::RemoveFile(path.c_str());
}
