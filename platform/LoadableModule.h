// Code loaded while the program runs: a shared module opened by its path, and the folder of the
// running program that such modules are looked up from (never the current folder or anything an
// environment variable names).
#pragma once

#include <string>

namespace platform {

// One loaded module. Not copyable; the module stays loaded for the life of the process (what it
// gave out, functions and data, may be used to the end).
class LoadableModule {
 public:
  LoadableModule() = default;
  LoadableModule(const LoadableModule&) = delete;
  LoadableModule& operator=(const LoadableModule&) = delete;

  // Loads the module at the host path `path`, binding all of its symbols now. True when it
  // loaded; false with `*error` saying why (the loader's own message), nothing loaded.
  bool Open(const std::string& path, std::string* error);
  // The address of the symbol `name` of the loaded module; nullptr with `*error` set when it
  // has none or nothing is loaded.
  void* Find(const char* name, std::string* error) const;

 private:
  void* handle_ = nullptr;
};

// The host folder of the running program (from the system, not from argv[0]); empty when it
// cannot be found.
std::string ProgramFolder();

}  // namespace platform
