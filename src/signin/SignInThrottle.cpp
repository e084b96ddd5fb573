#include "signin/SignInThrottle.h"

#include <algorithm>

namespace orva::signin {
namespace {

// Beyond this many addresses the old ones are swept at the next failure.
constexpr std::size_t kSweepAbove = 1024;

}  // namespace

SignInThrottle& SignInThrottle::instance() {
  static SignInThrottle throttle;
  return throttle;
}

SignInThrottle::Clock::duration SignInThrottle::delayAfter(int failures) {
  if (failures <= kFreeFailures) return Clock::duration::zero();
  const int doublings = std::min(failures - kFreeFailures - 1, 16);
  return std::min<Clock::duration>(std::chrono::seconds(1) * (1 << doublings), kMaxDelay);
}

int SignInThrottle::secondsToWait(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return 0;
  const Clock::time_point t = now();
  if (t - it->second.lastFailure >= kForgetAfter) {
    entries_.erase(it);
    return 0;
  }
  const Clock::duration left = it->second.lastFailure + delayAfter(it->second.failures) - t;
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

void SignInThrottle::recordFailure(const std::string& address) {
  std::lock_guard lock(mutex_);
  const Clock::time_point t = now();
  if (entries_.size() > kSweepAbove) forgetOld(t);
  Entry& e = entries_[address];
  if (e.failures > 0 && t - e.lastFailure >= kForgetAfter) e.failures = 0;
  ++e.failures;
  e.lastFailure = t;
}

void SignInThrottle::recordSuccess(const std::string& address) {
  std::lock_guard lock(mutex_);
  entries_.erase(address);
}

void SignInThrottle::reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void SignInThrottle::setClock(std::function<Clock::time_point()> now) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(now);
}

void SignInThrottle::forgetOld(Clock::time_point t) {
  for (auto it = entries_.begin(); it != entries_.end();)
    it = t - it->second.lastFailure >= kForgetAfter ? entries_.erase(it) : std::next(it);
}

}  // namespace orva::signin
