// POSIX implementation of the stop signals: SIGINT and SIGTERM blocked with pthread_sigmask
// (threads inherit the mask) and taken with sigtimedwait.

#include "platform/StopSignals.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

namespace platform {

static_assert(sizeof(sigset_t) <= 128, "StopSignals keeps the signal mask in 128 bytes");

StopSignals::StopSignals() {
  sigset_t set = StopSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  std::memcpy(previous_, &previous, sizeof(previous));
}

StopSignals::~StopSignals() {
  sigset_t previous;
  std::memcpy(&previous, previous_, sizeof(previous));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool StopSignals::Wait(int milliseconds) {
  sigset_t set = StopSet();
  timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  int taken;
  do {
    taken = sigtimedwait(&set, nullptr, &timeout);
  } while (taken < 0 && errno == EINTR);
  return taken > 0;
}

}  // namespace platform
