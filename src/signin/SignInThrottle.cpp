/*
 * Keeps the per-address and per-login failure counts behind one mutex, and each public call holds
 * it for its whole work. recordFailure adds to both tables, secondsToWait reports the longer of
 * the two remaining waits, and recordSuccess removes the signed-in login's share from its address.
 */
#include "signin/SignInThrottle.h"

#include <algorithm>

#include "platform/base/Text.h"

namespace orva::signin {
namespace {

// Beyond this many addresses or logins the old ones are swept at the next failure.
constexpr std::size_t kSweepAbove = 1024;

// The entry of `key` in `table` as of `t`: one whose last failure is too old
// starts again from zero.
template <typename Table>
auto& fresh(Table& table, const std::string& key, SignInThrottle::Clock::time_point t) {
  // operator[] adds a zero entry for a new key, which needs no reset; an expired entry is cleared
  // whole, byLogin included, so an address's per-login shares never outlive its total.
  auto& e = table[key];
  if (e.failures > 0 && t - e.lastFailure >= SignInThrottle::kForgetAfter) e = {};
  return e;
}

}  // namespace

SignInThrottle& SignInThrottle::instance() {
  static SignInThrottle throttle;
  return throttle;
}

SignInThrottle::Clock::duration SignInThrottle::delayAfter(int failures) {
  if (failures <= kFreeFailures) return Clock::duration::zero();
  // Six failures wait 1 s, seven wait 2 s, eight wait 4 s, and nine or more wait 5 s because of
  // kMaxDelay; the cap of 16 keeps the shift from overflowing int.
  const int doublings = std::min(failures - kFreeFailures - 1, 16);
  return std::min<Clock::duration>(std::chrono::seconds(1) * (1 << doublings), kMaxDelay);
}

int SignInThrottle::secondsLeft(const Entry& e, Clock::time_point t) {
  if (t - e.lastFailure >= kForgetAfter) return 0;
  const Clock::duration left = e.lastFailure + delayAfter(e.failures) - t;
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up: with 1.2 s left this reports 2, so a client that waits the whole number given is
  // not refused again.
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

int SignInThrottle::secondsToWait(const std::string& address, const std::string& login) {
  std::lock_guard lock(mutex_);
  const Clock::time_point t = now();
  int wait = 0;
  if (auto it = addresses_.find(address); it != addresses_.end()) wait = secondsLeft(it->second, t);
  if (auto it = logins_.find(text::toLower(login)); it != logins_.end())
    wait = std::max(wait, secondsLeft(it->second, t));
  return wait;
}

void SignInThrottle::recordFailure(const std::string& address, const std::string& login) {
  std::lock_guard lock(mutex_);
  const Clock::time_point t = now();
  // The sweep runs before the new entries are added, and only while one of the tables holds more
  // than kSweepAbove keys.
  if (addresses_.size() > kSweepAbove || logins_.size() > kSweepAbove) forgetOld(t);
  const std::string key = text::toLower(login);
  AddressEntry& a = fresh(addresses_, address, t);
  ++a.failures;
  ++a.byLogin[key];
  a.lastFailure = t;
  Entry& l = fresh(logins_, key, t);
  ++l.failures;
  l.lastFailure = t;
}

void SignInThrottle::recordSuccess(const std::string& address, const std::string& login) {
  std::lock_guard lock(mutex_);
  const std::string key = text::toLower(login);
  logins_.erase(key);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) return;
  AddressEntry& a = it->second;
  if (auto own = a.byLogin.find(key); own != a.byLogin.end()) {
    a.failures -= own->second;
    a.byLogin.erase(own);
  }
  // An address left with no failures from other logins is dropped from the table.
  if (a.failures <= 0) addresses_.erase(it);
}

void SignInThrottle::reset() {
  std::lock_guard lock(mutex_);
  addresses_.clear();
  logins_.clear();
}

void SignInThrottle::setClock(std::function<Clock::time_point()> now) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(now);
}

void SignInThrottle::forgetOld(Clock::time_point t) {
  std::erase_if(addresses_, [&](const auto& e) { return t - e.second.lastFailure >= kForgetAfter; });
  std::erase_if(logins_, [&](const auto& e) { return t - e.second.lastFailure >= kForgetAfter; });
}

}  // namespace orva::signin
