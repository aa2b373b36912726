// A stream object that counts its destructions, so tests can see when the last reference to a
// stream destroys it.
#pragma once

#include "streams/CRefObj.h"

namespace mervale_test {

class CountedStream : public CRefObj {
 public:
  explicit CountedStream(int* destroyed) : destroyed_(destroyed) {}
  ~CountedStream() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

}  // namespace mervale_test
