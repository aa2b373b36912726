// The power-cut model over POSIX: synced contents kept in memory (test libraries are small),
// folder changes kept as a list that each folder sync prunes.

#include "platform/posix/PowerCut.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

struct FolderChange {
  enum class Kind { kCreated, kRenamed, kRemoved } kind;
  std::string path;           // the name created, renamed to, or removed
  std::string from;           // kRenamed: the old name
  bool replaced = false;      // kRenamed: a file stood at `path`; kRemoved: always
  std::string replacedBytes;  // its durable contents
};

struct Model {
  std::mutex mutex;
  std::map<std::string, std::string> synced;  // files changed since their sync: synced bytes
  std::map<FILE*, std::string> streams;       // open streams and the name they write to
  std::vector<FolderChange> changes;          // folder changes not yet durable, oldest first
};

std::atomic<bool> tracking{false};

Model& TheModel() {
  static Model* model = new Model;  // never destroyed: streams may close during exit
  return *model;
}

bool ReadAll(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes->append(buffer, got);
  close(fd);
  return got == 0;
}

void WriteAll(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  close(fd);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The contents `path` would have after a power cut now (the model's mutex held).
std::string DurableBytes(Model& model, const std::string& path) {
  const auto found = model.synced.find(path);
  if (found != model.synced.end()) return found->second;
  std::string bytes;
  (void)ReadAll(path, &bytes);
  return bytes;
}

void ChangingLocked(Model& model, const std::string& path) {
  if (path.empty() || model.synced.count(path) != 0) return;
  std::string bytes;
  if (!ReadAll(path, &bytes)) {
    model.changes.push_back(FolderChange{FolderChange::Kind::kCreated, path, "", false, ""});
  }
  model.synced[path] = bytes;
}

// Streams on `to` lose their name (the file they write has none left); streams on `from`
// write to `to` from now on.
void RenameStreams(Model& model, const std::string& from, const std::string& to) {
  for (auto& [file, path] : model.streams) {
    if (path == to) {
      path.clear();
    } else if (!from.empty() && path == from) {
      path = to;
    }
  }
}

}  // namespace

void ResetPowerCutModel(bool track) {
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  model.synced.clear();
  model.changes.clear();
  tracking = track;
}

bool PowerCutTracking() { return tracking.load(); }

void NoteFileChanging(const std::string& hostPath) {
  if (!tracking) return;
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  ChangingLocked(model, hostPath);
}

void NoteFileOpened(FILE* file, const std::string& hostPath) {
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  model.streams[file] = hostPath;
}

void NoteFileClosed(FILE* file) {
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  model.streams.erase(file);
}

std::string StreamHostPath(FILE* file) {
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  const auto found = model.streams.find(file);
  return found == model.streams.end() ? std::string() : found->second;
}

void NoteStreamWriting(FILE* file) {
  if (!tracking) return;
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  const auto found = model.streams.find(file);
  if (found != model.streams.end()) ChangingLocked(model, found->second);
}

int SyncDescriptor(int fd, const std::string& hostPath) {
  const int result = fsync(fd);
  if (result != 0 || !tracking) return result;
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  model.synced.erase(hostPath);
  return result;
}

void NoteRename(const std::string& from, const std::string& to) {
  if (access(from.c_str(), F_OK) != 0) return;  // a rename that will fail
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  if (!tracking) {
    RenameStreams(model, from, to);
    return;
  }
  FolderChange change{FolderChange::Kind::kRenamed, to, from, false, ""};
  std::string ignored;
  if (ReadAll(to, &ignored)) {
    change.replaced = true;
    change.replacedBytes = DurableBytes(model, to);
  }
  model.changes.push_back(change);
  const auto moved = model.synced.find(from);
  if (moved != model.synced.end()) {
    model.synced[to] = moved->second;
    model.synced.erase(from);
  } else {
    model.synced.erase(to);
  }
  RenameStreams(model, from, to);
}

void NoteRemove(const std::string& hostPath) {
  if (!tracking || access(hostPath.c_str(), F_OK) != 0) return;  // a removal that will fail
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  model.changes.push_back(FolderChange{FolderChange::Kind::kRemoved, hostPath, "", true,
                                       DurableBytes(model, hostPath)});
  model.synced.erase(hostPath);
  RenameStreams(model, "", hostPath);  // streams on it lose their name
}

int SyncFolderDescriptor(int fd, const std::string& folder) {
  const int result = fsync(fd);
  if (result != 0 || !tracking) return result;
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  std::vector<FolderChange> kept;
  for (FolderChange& change : model.changes) {
    if (FolderOf(change.path) != folder) kept.push_back(std::move(change));
  }
  model.changes = std::move(kept);
  return result;
}

void DropUnsynced() {
  Model& model = TheModel();
  std::lock_guard<std::mutex> hold(model.mutex);
  for (const auto& [path, bytes] : model.synced) {
    std::string ignored;
    if (ReadAll(path, &ignored)) WriteAll(path, bytes);
  }
  for (auto change = model.changes.rbegin(); change != model.changes.rend(); ++change) {
    switch (change->kind) {
      case FolderChange::Kind::kCreated:
        (void)unlink(change->path.c_str());
        break;
      case FolderChange::Kind::kRenamed:
        (void)rename(change->path.c_str(), change->from.c_str());
        if (change->replaced) WriteAll(change->path, change->replacedBytes);
        break;
      case FolderChange::Kind::kRemoved:
        WriteAll(change->path, change->replacedBytes);
        break;
    }
  }
  model.synced.clear();
  model.changes.clear();
}

}  // namespace platform
