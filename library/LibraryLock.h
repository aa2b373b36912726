// The scoped hold of the facade's re-entrant library lock: taken when an operation starts and
// released on every way out. Before Initialize has made the lock there is nothing to take; the
// engine then has no database and its operations answer at once.
#pragma once

#include <atomic>

#include "library/MVRENG_CMervale.h"

// Holds `engine`'s library lock for its lifetime when the lock exists. Re-entrant: an operation
// that calls another one of the same engine on the same thread takes the lock again.
class MVRENG_CMervale::LockGuard {
 public:
  explicit LockGuard(MVRENG_CMervale& engine)
      : engine_(engine), held_(engine.lockCreated.load(std::memory_order_acquire)) {
    if (held_) engine_._LockLibrary();
  }
  ~LockGuard() {
    if (held_) engine_._UnlockLibrary();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  MVRENG_CMervale& engine_;
  bool held_;
};
