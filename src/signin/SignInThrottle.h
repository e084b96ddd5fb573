// The soft limit on guessing passwords and one-time codes: failed checks
// counted per client address and per login, each failure past the first few
// making that address, or that login, wait a little longer (up to a few
// seconds) before its next check.
//
// The address count stops one machine from guessing fast; the login count
// stops many addresses from sharing out the guesses at one account (twenty
// addresses would otherwise each get their free failures). A success clears
// only the failures of the login that signed in (its own count and its share
// of its address's count): signing in to one's own account never buys free
// guesses at another's.
//
// A waiting address or login is refused at once with the seconds left,
// instead of holding a worker thread asleep: other users never wait for it.
// The wait is short so that people behind one shared address (an office), or
// a user whose login someone else is guessing, are slowed, not locked out;
// with a new captcha every three wrong passwords (the login form's own rule)
// it makes guessing slow.
//
// One process-wide instance; any thread (a mutex guards it). Addresses and
// logins that have not failed for a while are forgotten, so the tables stay
// small.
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

  // Whole seconds (rounded up) before the next check of `login` from
  // `address` may run: the longer of the address's and the login's waits; 0
  // when it may run now. Logins are compared without regard to case.
  int secondsToWait(const std::string& address, const std::string& login);
  // A wrong password, unknown user or wrong one-time code for `login` (as
  // typed) from `address`: counts for both.
  void recordFailure(const std::string& address, const std::string& login);
  // `login` signed in from `address`: the login's failures are forgotten, and
  // so is their share of the address's count; other logins' failures from
  // that address stay.
  void recordSuccess(const std::string& address, const std::string& login);
  // Forgets every address and login (tests, and a fresh start of the module).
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
  struct AddressEntry : Entry {
    std::map<std::string, int> byLogin;  // the failures above, per login
  };
  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
  // Whole seconds left of `e`'s wait at `t`; 0 when none.
  static int secondsLeft(const Entry& e, Clock::time_point t);
  void forgetOld(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, AddressEntry> addresses_;
  std::map<std::string, Entry> logins_;  // by lower-case login
  std::function<Clock::time_point()> clock_;
};

}  // namespace orva::signin
