// Critical sections as std::recursive_mutex: the section owns the mutex it points to from
// InitializeCriticalSection to DeleteCriticalSection.

#include "platform/CriticalSection.h"

#include <cassert>
#include <mutex>

namespace {

std::recursive_mutex* MutexOf(CRITICAL_SECTION* section) {
  assert(section != nullptr && section->lock != nullptr);
  return static_cast<std::recursive_mutex*>(section->lock);
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  assert(section != nullptr);
  section->lock = new std::recursive_mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* section) { MutexOf(section)->lock(); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { MutexOf(section)->unlock(); }

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (section == nullptr) {
    return;
  }
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
}
