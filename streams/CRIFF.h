// CRIFF: a reader of chunked RIFF data over a stream object, shared with the audio library.
// It holds one reference to its stream. An object belongs to the thread that uses it.
#pragma once

#include <cstdint>

#include "streams/CRefObj.h"

// Reads nested RIFF chunks from a stream. Holds one reference to the stream, given back by the
// destructor or Close. A copy (constructor or assignment) points to the same stream without a
// reference of its own: the caller adds one (AddReference) for every copy that will be destroyed.
class CRIFF {
 public:
  // Takes over one reference to `stream` (which may be null) from the caller.
  explicit CRIFF(CRefObj* stream = nullptr);
  CRIFF(const CRIFF& other) = default;
  CRIFF& operator=(const CRIFF& other) = default;
  // Gives the stream reference back with DeleteRefObject; a null stream releases nothing.
  virtual ~CRIFF();
  // Gives the stream reference back and forgets the stream and the chunk levels.
  virtual void Close();

  // How many chunk levels the reader is below the top.
  int LevelsDown() const;
  // The stream, without adding a reference (null after Close).
  CRefObj* GetRefObj() const;

 protected:
  int levelsDown = 0;
  uint32_t chunkValues[50] = {};  // the stream library's chunk state
  uint32_t listStart[3] = {};     // the stream library's list state
  uint32_t listEnd[3] = {};
  uint32_t readerValues[7] = {};  // the stream library's reader state
  CRefObj* stream;                // one reference belongs to this object
};
