// The registry stand-in over POSIX. One mutex guards the in-memory store; the store file is read
// again whenever its identity (device, inode, size, change time) differs from the one last seen,
// and every change is written as a whole new file that is synced and renamed over the old one.
//
// STORE FILE FORMAT (text, one record per line, names length-prefixed so any byte may occur):
//
//   MERVALE-REGISTRY 1\n
//   K <name length> <key path>\n                      a key; path below HKEY_CURRENT_USER,
//                                                     backslash-separated ("" is the root)
//   V <name length> <name> <type> <size> <hex>\n      a value of the key above: type and size
//                                                     in decimal, the bytes as 2*size hex digits
//   E <record count> <checksum>\n                     the number of K and V lines, and the
//                                                     FNV-1a 32-bit hash of every byte before
//                                                     this line, as 8 hex digits
//
// Anything else (a bad header, number, length, hash or count, bytes after the end line) makes
// the file damaged: it is moved aside to "<store>.damaged", logged, and read as empty.

#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/FaultInjection.h"
#include "platform/Log.h"
#include "platform/WriteFailure.h"
#include "platform/posix/FileVersion.h"
#include "platform/posix/PowerCut.h"
#include "platform/posix/RegularFile.h"

struct RegistryKey {
  std::string path;  // lower-case key path below the root; "" is the root
};

namespace {

RegistryKey rootKey;

}  // namespace

const HKEY HKEY_CURRENT_USER = &rootKey;

namespace {

struct Value {
  std::string name;  // as first written
  DWORD type = REG_NONE;
  std::string bytes;
};

struct Key {
  std::string path;                     // as first written
  std::map<std::string, Value> values;  // by lower-case name
};

using Store = std::map<std::string, Key>;  // by lower-case path; the root is always there

using platform::FileVersion;
using platform::VersionOf;

struct Registry {
  std::mutex mutex;
  Store store;
  std::string loadedFile;  // the store file `store` was read from
  FileVersion loaded;
  std::set<RegistryKey*> handles;  // open handles other than the root
};

Registry& State() {
  static Registry* registry = new Registry;  // never destroyed: handles may outlive main
  return *registry;
}

constexpr std::string_view kHeader = "MERVALE-REGISTRY 1\n";

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string StoreFolder() {
  const std::string chosen = EnvironmentValue("WEXBRIDGE_REGISTRY");
  if (!chosen.empty()) {
    return chosen;
  }
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    config = EnvironmentValue("HOME") + "/.config";
  }
  return config + "/mervale";
}

uint32_t Fnv1a(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  return hash;
}

Store EmptyStore() {
  Store store;
  store[""] = Key{};
  return store;
}

// ---- Reading ----

// A cursor over the store text; every read fails once anything was out of place.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == text_.size(); }

  bool Literal(std::string_view literal) {
    ok_ = ok_ && text_.substr(pos_, literal.size()) == literal;
    pos_ += ok_ ? literal.size() : 0;
    return ok_;
  }
  // A number of at most `max`, in `base`.
  uint64_t Number(int base, uint64_t max) {
    uint64_t number = 0;
    size_t digits = 0;
    for (; ok_ && pos_ < text_.size(); ++pos_, ++digits) {
      const int digit = DigitValue(text_[pos_], base);
      if (digit < 0) {
        break;
      }
      ok_ = number <= (max - digit) / base;  // no overflow, no value above `max`
      number = number * base + digit;
    }
    ok_ = ok_ && digits > 0;
    return number;
  }
  std::string Bytes(uint64_t count) {
    ok_ = ok_ && count <= text_.size() - pos_;
    std::string bytes = ok_ ? std::string(text_.substr(pos_, count)) : std::string();
    pos_ += ok_ ? count : 0;
    return bytes;
  }
  std::string HexBytes(uint64_t count) {
    ok_ = ok_ && count <= (text_.size() - pos_) / 2;
    std::string bytes;
    for (uint64_t i = 0; ok_ && i < count; ++i, pos_ += 2) {
      const int high = DigitValue(text_[pos_], 16);
      const int low = DigitValue(text_[pos_ + 1], 16);
      ok_ = high >= 0 && low >= 0;
      bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
  }
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

 private:
  static int DigitValue(char c, int base) {
    const int value = (c >= '0' && c <= '9')   ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : 99;
    return value < base ? value : -1;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Parses a whole store text; false when it is damaged in any way.
bool Parse(std::string_view text, Store* store) {
  const size_t endLine = text.rfind("\nE ");
  if (endLine == std::string_view::npos) {
    return false;
  }
  const std::string_view body = text.substr(0, endLine + 1);
  Reader end(text.substr(endLine + 1));
  end.Literal("E ");
  const uint64_t count = end.Number(10, UINT64_MAX / 2);
  end.Literal(" ");
  const uint64_t hash = end.Number(16, UINT32_MAX);
  end.Literal("\n");
  if (!end.ok() || !end.AtEnd() || hash != Fnv1a(body)) {
    return false;
  }
  Reader in(body);
  in.Literal(kHeader);
  *store = EmptyStore();
  Key* key = nullptr;
  uint64_t records = 0;
  while (in.ok() && !in.AtEnd()) {
    const char kind = in.Peek();
    in.Literal(kind == 'K' ? "K " : "V ");
    const uint64_t length = in.Number(10, UINT32_MAX);
    in.Literal(" ");
    const std::string name = in.Bytes(length);
    if (kind == 'K') {
      key = &(*store)[platform::AsciiLowered(name)];
      key->path = name;
    } else if (kind == 'V' && key != nullptr) {
      Value value{name, 0, {}};
      in.Literal(" ");
      value.type = static_cast<DWORD>(in.Number(10, UINT32_MAX));
      in.Literal(" ");
      const uint64_t size = in.Number(10, UINT32_MAX);
      in.Literal(" ");
      value.bytes = in.HexBytes(size);
      key->values[platform::AsciiLowered(name)] = std::move(value);
    } else {
      return false;
    }
    in.Literal("\n");
    ++records;
  }
  return in.ok() && records == count;
}

// Makes `registry` follow the store file when it changed since it was last read.
void ReloadIfChanged(Registry& registry) {
  const std::string file = platform::RegistryStoreFile();
  const FileVersion now = VersionOf(file);
  if (file == registry.loadedFile && now == registry.loaded) {
    return;
  }
  registry.loadedFile = file;
  registry.loaded = now;
  registry.store = EmptyStore();
  if (!now.exists) {
    return;
  }
  std::string text;
  const int fd = platform::OpenRegularFile(file.c_str(), O_RDONLY, 0);
  FILE* in = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (in == nullptr && fd >= 0) close(fd);
  bool read = in != nullptr;
  if (read) {
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
      text.append(buffer, got);
    }
    read = ferror(in) == 0;
    fclose(in);
  }
  if (!read) {
    Log(("Registry - The store " + file + " cannot be read and reads as empty").c_str());
    return;
  }
  Store parsed;
  if (Parse(text, &parsed)) {
    registry.store = std::move(parsed);
    return;
  }
  const std::string aside = file + ".damaged";
  bool moved =
      platform::TakeFileStep(platform::FileStep::kRename, false) == platform::StepResult::kGo;
  if (moved) platform::NoteRename(file, aside);
  moved = moved && rename(file.c_str(), aside.c_str()) == 0;
  Log(("Registry - The store " + file + " is damaged and reads as empty" +
       (moved ? "; it was moved to " + aside : std::string()))
          .c_str());
  registry.loaded = VersionOf(file);
}

// ---- Writing ----

std::string Serialize(const Store& store) {
  std::string text(kHeader);
  uint64_t records = 0;
  char number[64];
  for (const auto& [lower, key] : store) {
    text += "K " + std::to_string(key.path.size()) + " " + key.path + "\n";
    ++records;
    for (const auto& [lowerName, value] : key.values) {
      text += "V " + std::to_string(value.name.size()) + " " + value.name + " " +
              std::to_string(value.type) + " " + std::to_string(value.bytes.size()) + " ";
      for (const char byte : value.bytes) {
        std::snprintf(number, sizeof number, "%02x", static_cast<uint8_t>(byte));
        text += number;
      }
      text += "\n";
      ++records;
    }
  }
  std::snprintf(number, sizeof number, "%08x", Fnv1a(text));
  return text + "E " + std::to_string(records) + " " + number + "\n";
}

bool Step(platform::FileStep kind) {
  return platform::TakeFileStep(kind, false) == platform::StepResult::kGo;
}

void CreateFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    (void)mkdir(folder.substr(0, slash).c_str(), 0777);
  }
  (void)mkdir(folder.c_str(), 0777);
}

bool WriteAll(int fd, const std::string& text) {
  const platform::StepResult step = platform::TakeFileStep(platform::FileStep::kWrite, true);
  if (step == platform::StepResult::kFail) {
    return false;
  }
  const size_t wanted =
      step == platform::StepResult::kFailAfterHalf ? text.size() / 2 : text.size();
  size_t done = 0;
  while (done < wanted) {
    const ssize_t put = write(fd, text.data() + done, wanted - done);
    if (put < 0 && errno != EINTR) {
      return false;
    }
    done += put < 0 ? 0 : static_cast<size_t>(put);
  }
  return step == platform::StepResult::kGo;
}

// Writes `store` to a temporary file beside the store file, syncs it and renames it over the
// store file. Answers whether the new file is in place (`durable`: and its folder synced). On
// a failure before the rename the old file stays as it was and the temporary file is removed.
bool Save(Registry& registry, const Store& store, bool* durable) {
  *durable = false;
  const std::string folder = StoreFolder();
  const std::string file = folder + "/registry";
  const std::string temporary = file + ".tmp";
  if (!Step(platform::FileStep::kCreateFolder)) {
    return false;
  }
  CreateFolders(folder);
  if (!Step(platform::FileStep::kOpen)) {
    return false;
  }
  platform::NoteFileChanging(temporary);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    platform::NoteWriteFailure(temporary, errno);
    return false;
  }
  bool ok = WriteAll(fd, Serialize(store));
  ok = ok && Step(platform::FileStep::kSync) && platform::SyncDescriptor(fd, temporary) == 0;
  ok = Step(platform::FileStep::kClose) && close(fd) == 0 && ok;  // the descriptor goes anyway
  ok = ok && Step(platform::FileStep::kRename);
  if (ok) platform::NoteRename(temporary, file);
  ok = ok && rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    platform::NoteWriteFailure(file, errno);
    if (Step(platform::FileStep::kRemove)) {
      platform::NoteRemove(temporary);
      (void)unlink(temporary.c_str());
    }
    return false;
  }
  registry.loadedFile = file;
  registry.loaded = VersionOf(file);
  const int dir = Step(platform::FileStep::kFolderSync)
                      ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                      : -1;
  *durable = dir >= 0 && platform::SyncFolderDescriptor(dir, folder) == 0;
  if (dir >= 0) {
    close(dir);
  }
  return true;
}

// Puts `changed` in place of the store. ERROR_SUCCESS, or ERROR_ACCESS_DENIED when it could not
// be written (the store is unchanged) or its folder could not be synced (the change is kept).
LONG Commit(Registry& registry, Store changed) {
  bool durable = false;
  if (!Save(registry, changed, &durable)) {
    return ERROR_ACCESS_DENIED;
  }
  registry.store = std::move(changed);
  return durable ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// ---- Keys ----

bool IsOpen(const Registry& registry, HKEY key) {
  return key == HKEY_CURRENT_USER || registry.handles.count(key) > 0;
}

// The names of `subKey`, without empty ones.
std::vector<std::string> SplitKeyPath(const char* subKey) {
  std::vector<std::string> names;
  std::string_view rest = subKey == nullptr ? std::string_view() : subKey;
  while (!rest.empty()) {
    const size_t end = rest.find('\\');
    if (end != 0) {
      names.emplace_back(rest.substr(0, end));
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return names;
}

std::string ChildPath(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

std::string LowerPath(HKEY key, const char* subKey) {
  std::string path = key->path;
  for (const std::string& name : SplitKeyPath(subKey)) {
    path = ChildPath(path, platform::AsciiLowered(name));
  }
  return path;
}

HKEY NewHandle(Registry& registry, const std::string& lowerPath) {
  HKEY handle = new RegistryKey{lowerPath};
  registry.handles.insert(handle);
  return handle;
}

bool HasSubkeys(const Store& store, const std::string& lowerPath) {
  const std::string prefix = lowerPath + "\\";
  const auto next = store.lower_bound(prefix);
  return next != store.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, DWORD, HKEY* result) {
  if (result == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsOpen(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  ReloadIfChanged(registry);
  const std::string path = LowerPath(key, subKey);
  if (registry.store.count(path) == 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  *result = NewHandle(registry, path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, HKEY* result) {
  if (result == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsOpen(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  ReloadIfChanged(registry);
  Store changed = registry.store;
  if (changed.count(key->path) == 0) {
    return ERROR_FILE_NOT_FOUND;  // the parent was deleted meanwhile
  }
  std::string lowerPath = key->path;
  std::string path = changed[lowerPath].path;
  bool created = false;
  for (const std::string& name : SplitKeyPath(subKey)) {
    lowerPath = ChildPath(lowerPath, platform::AsciiLowered(name));
    auto [entry, inserted] = changed.try_emplace(lowerPath);
    if (inserted) {
      entry->second.path = ChildPath(path, name);
      created = true;
    }
    path = entry->second.path;
  }
  if (created) {
    const LONG status = Commit(registry, std::move(changed));
    if (status != ERROR_SUCCESS) {
      return status;
    }
  }
  *result = NewHandle(registry, lowerPath);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsOpen(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  if (data != nullptr && dataSize == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto found = registry.store.find(key->path);
  if (found == registry.store.end()) {
    return ERROR_FILE_NOT_FOUND;
  }
  const auto value =
      found->second.values.find(platform::AsciiLowered(valueName == nullptr ? "" : valueName));
  if (value == found->second.values.end()) {
    return ERROR_FILE_NOT_FOUND;
  }
  const std::string& bytes = value->second.bytes;
  if (type != nullptr) {
    *type = value->second.type;
  }
  LONG status = ERROR_SUCCESS;
  if (data != nullptr && *dataSize < bytes.size()) {
    status = ERROR_MORE_DATA;
  } else if (data != nullptr) {
    std::memcpy(data, bytes.data(), bytes.size());
  }
  if (dataSize != nullptr) {
    *dataSize = static_cast<DWORD>(bytes.size());
  }
  return status;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
  if (data == nullptr && dataSize > 0) {
    return ERROR_INVALID_PARAMETER;
  }
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsOpen(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  ReloadIfChanged(registry);
  Store changed = registry.store;
  const auto found = changed.find(key->path);
  if (found == changed.end()) {
    return ERROR_FILE_NOT_FOUND;
  }
  const std::string name = valueName == nullptr ? "" : valueName;
  Value& value = found->second.values[platform::AsciiLowered(name)];
  if (value.name.empty()) {
    value.name = name;
  }
  value.type = type;
  value.bytes.assign(reinterpret_cast<const char*>(data), dataSize);
  return Commit(registry, std::move(changed));
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsOpen(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  ReloadIfChanged(registry);
  Store changed = registry.store;
  const auto found = changed.find(key->path);
  if (found == changed.end() || found->second.values.erase(platform::AsciiLowered(
                                    valueName == nullptr ? "" : valueName)) == 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  return Commit(registry, std::move(changed));
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!IsOpen(registry, key)) {
    return ERROR_INVALID_HANDLE;
  }
  ReloadIfChanged(registry);
  const std::string path = LowerPath(key, subKey);
  if (registry.store.count(path) == 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (path.empty() || HasSubkeys(registry.store, path)) {
    return ERROR_ACCESS_DENIED;
  }
  Store changed = registry.store;
  changed.erase(path);
  return Commit(registry, std::move(changed));
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER) {
    return ERROR_SUCCESS;
  }
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.handles.erase(key) == 0) {
    return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

namespace platform {

std::string RegistryStoreFile() { return StoreFolder() + "/registry"; }

void EraseRegistry() {
  Registry& registry = State();
  std::lock_guard<std::mutex> lock(registry.mutex);
  (void)unlink(RegistryStoreFile().c_str());
  ReloadIfChanged(registry);
}

}  // namespace platform
