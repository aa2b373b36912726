// The stream library's helpers: the file-name part of a path and the release of a reference to
// a stream object. Both are safe from any thread on objects that thread owns.
#pragma once

#include "streams/CRefObj.h"

// Writes into `name` (260 bytes) the part of `path` after its last backslash, without the
// extension that its last dot begins (a name that begins with its only dot becomes empty), cut
// to 259 bytes at a UTF-8 character boundary. Answers the length written; 0 (name empty) also
// when `path` is null.
int ExtractFileName(const char* path, char* name);

// Gives back the caller's reference to the object `*slot` points to and sets `*slot` to null.
// The object is destroyed with its last reference; one that another holder still references
// stays alive. A null slot or a null pointer does nothing.
void DeleteRefObject(CRefObj** slot);
