// Small files only their owner may read or write, for a secret the program hands to its own later
// runs (the web server's token, the key that seals the derived caches), and the user's own folder
// for such run-time files. Written whole or not at all; read back only when they are the user's
// own and nobody else's. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Writes `text` into the host file `path` with permissions for the owner alone (0600), through a
// temporary file beside it renamed over it, so a reader never sees part of it. True when the text
// is in place; false, the previous file (if any) left as it was, when a step failed.
bool WritePrivateFile(const std::string& path, const std::string& text);

// Reads the host file `path` into `text` when it is a regular file of this user that nobody else
// may read or write, of at most `limit` bytes. False, `text` empty, for anything else.
bool ReadPrivateFile(const std::string& path, size_t limit, std::string* text);

// The user's folder for files that last one session, "$XDG_RUNTIME_DIR/<name>", made with
// permissions for the owner alone when missing. Empty, with `why` set, when XDG_RUNTIME_DIR is
// unset or not absolute, or it or the folder in it is no folder of this user alone (mode 0700),
// or the folder cannot be made.
std::string UserRuntimeFolder(const std::string& name, std::string* why);

// The user's secret `name`: `bytes` random bytes kept in "$XDG_STATE_HOME/mervale/NAME" (by
// default ~/.local/state/mervale/NAME), a file of the user's alone, made on first use. Every
// later call of this process gives the same bytes, and so does every process of the user while
// the file stays. False, `secret` empty, when it can be neither read nor made.
bool UserSecret(const std::string& name, size_t bytes, std::string* secret);

// The names of the entries of the host folder `folder` ("." and ".." left out); none when it
// cannot be read.
std::vector<std::string> FolderEntryNames(const std::string& folder);

}  // namespace platform
