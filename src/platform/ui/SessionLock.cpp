/*
 * Hands a session's turn to requests strictly in arrival order. Blocked threads wait until unlock
 * sets their flag, and parked requests get their wake callback. held_ stays true while the turn
 * passes to the next waiter, so newcomers queue behind it.
 */
#include "platform/ui/SessionLock.h"

#include <utility>

namespace orva::ui {

void SessionLock::lock() {
  std::unique_lock lock(mutex_);
  if (!held_ && waiters_.empty()) {
    held_ = true;
    return;
  }
  bool granted = false;
  // granted lives on this stack frame; unlock sets it under mutex_ before notifying, so the
  // predicate sees it.
  waiters_.push_back({nullptr, &granted});
  granted_.wait(lock, [&] { return granted; });
}

bool SessionLock::try_lock() {
  std::lock_guard lock(mutex_);
  if (held_ || !waiters_.empty()) return false;
  held_ = true;
  return true;
}

void SessionLock::unlock() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The turn passes on: held_ stays true.
    Waiter next = std::move(waiters_.front());
    waiters_.pop_front();
    if (next.granted) {
      *next.granted = true;
      granted_.notify_all();
      return;
    }
    --parked_;
    wake = std::move(next.wake);
  }
  // Called outside mutex_, so a callback that takes this lock again does not deadlock.
  wake();
}

SessionLock::Entry SessionLock::lockOrPark(std::function<void()> wake, std::size_t maxWaiting) {
  std::lock_guard lock(mutex_);
  if (!held_ && waiters_.empty()) {
    held_ = true;
    return Entry::Entered;
  }
  // Only parked requests count here; with maxWaiting 0, every call that cannot enter returns Full.
  if (parked_ >= maxWaiting) return Entry::Full;
  waiters_.push_back({std::move(wake), nullptr});
  ++parked_;
  return Entry::Parked;
}

std::size_t SessionLock::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace orva::ui
