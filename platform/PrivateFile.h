// A small file only its owner may read or write, for a secret the program hands to its own later
// runs (the web server's port and token). Written whole or not at all.
#pragma once

#include <string>

namespace platform {

// Writes `text` into the host file `path` with permissions for the owner alone (0600), through a
// temporary file beside it renamed over it, so a reader never sees part of it. True when the text
// is in place; false, the previous file (if any) left as it was, when a step failed.
bool WritePrivateFile(const std::string& path, const std::string& text);

}  // namespace platform
