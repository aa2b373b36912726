// CRIFF: the RIFF reader's stream reference and chunk level. No locking: the reader belongs to
// the one thread that uses it.

#include "streams/CRIFF.h"

#include "streams/StreamKit.h"

CRIFF::CRIFF(CRefObj* stream) : stream(stream) {}

CRIFF::~CRIFF() { DeleteRefObject(&stream); }

void CRIFF::Close() {
  DeleteRefObject(&stream);
  levelsDown = 0;
}

int CRIFF::LevelsDown() const { return levelsDown; }

CRefObj* CRIFF::GetRefObj() const { return stream; }
