// What the second sign-in step remembers per login, in a small database the
// module owns (state/otp.db in the module folder, never the company's
// tables): whether the login confirmed its enrolment with a first valid code,
// and the last 30-second step whose code it used.
//
// Enrolment is tied to a fingerprint of the secret (a one-way HMAC, never the
// secret itself): when the desktop application gives a user a new secret, the
// user is not enrolled for it and sees the enrolment picture again. An
// administrator resets a login with `orva-host --reset-otp DIR LOGIN`.
//
// Logins are compared without regard to case, as the login form finds them.
// Every call opens the file for its own work, so any thread of any process
// that serves the same module folder may use it at the same time; the
// database's own locking makes each claim all-or-nothing. Failures (a folder
// that cannot be written, a damaged file) raise db::DbError: the caller must
// then neither show the secret nor accept a code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orva::signin {

class OneTimeCodeRecord {
 public:
  // The record of the module folder `moduleFolder` (state/otp.db there). The
  // file and its folder are made at first use.
  explicit OneTimeCodeRecord(const std::filesystem::path& moduleFolder);

  // The record of the running module's folder.
  static OneTimeCodeRecord ofModule();

  // True when `login` confirmed its enrolment of `secret` (Base32 text) with a
  // valid code; false before that, after a reset, and for another secret.
  bool enrolled(const std::string& login, const std::string& secret) const;

  // Uses the code of `step` (Unix time / 30) for `login` and `secret`: true
  // when no code of this or a later step was used by the login for that
  // secret, and then records the step and the enrolment as confirmed; false
  // (and nothing changes) when the step's code was already used, from any
  // session or address (RFC 6238, section 5.2).
  bool claimStep(const std::string& login, const std::string& secret, std::int64_t step) const;

  // Forgets `login`'s enrolment and used steps, so that its next sign-in shows
  // the enrolment picture again. False when the login had no record.
  bool reset(const std::string& login) const;

  // The file that holds the record.
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace orva::signin
