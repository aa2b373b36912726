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

constexpr char kFallbackToken[] = "/Wexbridge.wdb.serve";
constexpr char kFallbackPage[] = "/Wexbridge.wdb.open.html";

// Where the file `suffix` (".token", ".open.html") of server process `process` of the library in
// `hostFolder` is kept: under the user's run-time folder, else beside the library's lock
// (`fallback` set then, with the reason).
std::string NotePath(const std::string& hostFolder, long process, const char* suffix,
                     bool* fallback, std::string* why) {
  const std::string runtime = platform::UserRuntimeFolder("mervale", why);
  *fallback = runtime.empty();
  if (*fallback) {
    return hostFolder + (std::string(suffix) == ".token" ? kFallbackToken : kFallbackPage);
  }
  return runtime + "/serve-" + std::to_string(process) + suffix;
}

std::string TokenPath(const std::string& hostFolder, long process, bool* fallback,
                      std::string* why) {
  return NotePath(hostFolder, process, ".token", fallback, why);
}

// Removes what servers that are gone left behind: in the run-time folder the files of processes
// that no longer exist, and beside the lock (which the caller holds) any.
void RemoveLeftNotes(const std::string& hostFolder) {
  (void)platform::RemoveFile((hostFolder + kFallbackToken).c_str());
  (void)platform::RemoveFile((hostFolder + kFallbackPage).c_str());
  std::string why;
  const std::string runtime = platform::UserRuntimeFolder("mervale", &why);
  if (runtime.empty()) return;
  for (const std::string& name : platform::FolderEntryNames(runtime)) {
    const std::string prefix = "serve-";
    if (name.rfind(prefix, 0) != 0) continue;
    long process = 0;
    const char* first = name.data() + prefix.size();
    const auto read = std::from_chars(first, name.data() + name.size(), process);
    const std::string rest(read.ptr, name.data() + name.size());
    if (read.ec != std::errc() || (rest != ".token" && rest != ".open.html")) continue;
    if (platform::ProcessExists(process)) continue;
    if (platform::RemoveFile((runtime + "/" + name).c_str())) {
      Log(("serve: removed " + name + ", left by a server that is gone").c_str());
    }
  }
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
  (void)platform::ReadPrivateFile(hostFolder + kFallbackToken, kTokenLimit, &token);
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
  RemoveLeftNotes(session.folder());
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
  const long self = platform::CurrentProcessId();
  (void)platform::RemoveFile(TokenPath(session.folder(), self, &fallback, &why).c_str());
  (void)platform::RemoveFile(
      NotePath(session.folder(), self, ".open.html", &fallback, &why).c_str());
}

std::string NoteOpeningPage(LibrarySession& session, const std::string& address) {
  bool fallback = false;
  std::string why;
  const std::string path =
      NotePath(session.folder(), platform::CurrentProcessId(), ".open.html", &fallback, &why);
  const std::string page =
      "<!doctype html>\n<meta charset=\"utf-8\"><title>Mervale</title>\n"
      "<meta http-equiv=\"refresh\" content=\"0; url=" +
      address +
      "\">\n"
      "<p><a href=\"" +
      address + "\">Open the library</a></p>\n";
  return platform::WritePrivateFile(path, page) ? path : "";
}
