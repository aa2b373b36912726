// Modules through the dynamic loader (dlopen), the program's folder from /proc/self/exe.

#include "platform/LoadableModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace platform {

bool LoadableModule::Open(const std::string& path, std::string* error) {
  // A path without a slash would be looked up along the loader's search path instead.
  if (path.empty() || path[0] != '/') {
    *error = "not an absolute path";
    return false;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : "unknown error";
    return false;
  }
  handle_ = handle;
  return true;
}

void* LoadableModule::Find(const char* name, std::string* error) const {
  if (handle_ == nullptr) {
    *error = "no module is loaded";
    return nullptr;
  }
  (void)dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : std::string(name) + " is null";
  }
  return address;
}

std::string ProgramFolder() {
  std::string target(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return std::string();
  target.resize(static_cast<size_t>(length));
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos) return std::string();
  return target.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace platform
