// The first failed write, under a mutex.

#include "platform/WriteFailure.h"

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

std::mutex mutex;
std::string failedPath;
int failedError = 0;  // 0: none remembered
bool told = false;    // the failure was taken: later ones are not remembered

bool TellsTheCause(int error) {
  return error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES ||
         error == EPERM || error == EIO || error == EFBIG || error == ENOTDIR || error == ELOOP;
}

}  // namespace

void NoteWriteFailure(const std::string& hostPath, int error) {
  if (!TellsTheCause(error)) return;
  std::lock_guard<std::mutex> hold(mutex);
  if (failedError != 0 || told) return;
  failedPath = hostPath;
  failedError = error;
}

bool TakeWriteFailure(std::string* hostPath, int* error) {
  std::lock_guard<std::mutex> hold(mutex);
  if (failedError == 0 || told) return false;
  *hostPath = failedPath;
  *error = failedError;
  told = true;
  failedPath.clear();
  return true;
}

}  // namespace platform
