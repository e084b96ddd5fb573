// The soft limit on guessing passwords: failed sign-ins counted per client
// address, each failure past the first few making that address wait a little
// longer (up to a few seconds) before its next credential check.
//
// A waiting address is refused at once with the seconds left, instead of
// holding a worker thread asleep: other users never wait for it. The wait is
// short so that people behind one shared address (an office) are slowed, not
// locked out, by someone else's guesses; with a new captcha every three wrong
// passwords (the login form's own rule) it makes guessing slow.
//
// One process-wide instance; any thread (a mutex guards it). Addresses that
// have not failed for a while are forgotten, so the table stays small.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace orva::signin {

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Failures an address may have before it has to wait.
  static constexpr int kFreeFailures = 5;
  // The longest wait between two checks of one address.
  static constexpr std::chrono::seconds kMaxDelay{5};
  // An address whose last failure is this old starts again from zero.
  static constexpr std::chrono::minutes kForgetAfter{15};

  static SignInThrottle& instance();

  // Whole seconds (rounded up) `address` must still wait before its next
  // check; 0 when it may try now.
  int secondsToWait(const std::string& address);
  // A wrong password, unknown user or wrong one-time code from `address`.
  void recordFailure(const std::string& address);
  // A successful sign-in from `address`: its failures are forgotten.
  void recordSuccess(const std::string& address);
  // Forgets every address (tests, and a fresh start of the module).
  void reset();

  // The wait after `failures` consecutive failures: none up to
  // kFreeFailures, then 1 s, doubling with each further failure, at most
  // kMaxDelay.
  static Clock::duration delayAfter(int failures);

  // The clock; steady_clock::now unless replaced (tests).
  void setClock(std::function<Clock::time_point()> now);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point lastFailure;
  };
  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
  void forgetOld(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::function<Clock::time_point()> clock_;
};

}  // namespace orva::signin
