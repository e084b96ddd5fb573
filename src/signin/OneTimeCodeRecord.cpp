#include "signin/OneTimeCodeRecord.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/base/ModuleFolder.h"
#include "platform/base/Text.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "signin/GoogleAuth.h"

namespace orva::signin {
namespace {

constexpr const char* kFolder = "state";
constexpr const char* kDatabase = "otp";

// One row per login. LastStep is the latest step whose code the login used;
// -1 (a row whose claim has not finished) counts as not enrolled.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS OtpLogin (Login TEXT NOT NULL PRIMARY KEY, SecretPrint TEXT NOT NULL, "
    "LastStep INTEGER NOT NULL, ConfirmedAt TEXT NOT NULL)";

std::string loginKey(const std::string& login) {
  return text::toLower(login);
}

// A one-way fingerprint of the secret: it tells a new secret from the old one
// and gives nothing that computes a code.
std::string secretPrint(const std::string& secret) {
  static const std::string kContext = "orva one-time-code enrolment";
  const Bytes mac = GoogleAuth::HmacSha1(Bytes(secret.begin(), secret.end()), Bytes(kContext.begin(), kContext.end()));
  std::string hex;
  char pair[3];
  for (std::uint8_t b : mac) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

std::string utcNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// An open connection to the record, its file and table made when missing.
class RecordConnection {
 public:
  explicit RecordConnection(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
      throw db::DbError("No se pudo crear la carpeta del registro del segundo paso " + file.parent_path().string() +
                        ": " + ec.message());
    // The engine opens existing files only; an empty file is an empty database.
    if (!std::filesystem::exists(file)) std::ofstream(file, std::ios::app);
    connection_.setParams(
        {"Engine=sqlite", "Server=" + file.parent_path().string(), std::string("Database=") + kDatabase});
    connection_.open();
    connection_.execSQL(kCreateTable);
  }
  db::Connection& operator*() { return connection_; }
  db::Connection* operator->() { return &connection_; }

 private:
  db::Connection connection_;
};

}  // namespace

OneTimeCodeRecord::OneTimeCodeRecord(const std::filesystem::path& moduleFolder)
    : file_(moduleFolder / kFolder / (std::string(kDatabase) + ".db")) {}

OneTimeCodeRecord OneTimeCodeRecord::ofModule() {
  return OneTimeCodeRecord(base::moduleFolder());
}

bool OneTimeCodeRecord::enrolled(const std::string& login, const std::string& secret) const {
  RecordConnection c(file_);
  db::Query q(&*c);
  q.setSQL("SELECT COUNT(*) AS N FROM OtpLogin WHERE Login = :Login AND SecretPrint = :Print AND LastStep >= 0");
  q.paramByName("Login").setAsString(loginKey(login));
  q.paramByName("Print").setAsString(secretPrint(secret));
  q.open();
  return q.fieldByName("N").asInteger() > 0;
}

bool OneTimeCodeRecord::claimStep(const std::string& login, const std::string& secret, std::int64_t step) const {
  RecordConnection c(file_);
  const db::Params params{{"Login", db::Value(loginKey(login))},
                          {"Print", db::Value(secretPrint(secret))},
                          {"Step", db::Value(step)},
                          {"Now", db::Value(utcNow())}};
  // Each statement is atomic, so two sessions that claim the same step at once
  // cannot both succeed: the second UPDATE finds LastStep already at Step.
  c->execSQL(
      "INSERT INTO OtpLogin (Login, SecretPrint, LastStep, ConfirmedAt) SELECT :Login, :Print, -1, :Now "
      "WHERE NOT EXISTS (SELECT 1 FROM OtpLogin WHERE Login = :Login)",
      params);
  // A new secret starts afresh: its codes were never used, and its enrolment
  // is confirmed now.
  return c->execSQL(
             "UPDATE OtpLogin SET ConfirmedAt = CASE WHEN SecretPrint = :Print THEN ConfirmedAt ELSE :Now END, "
             "LastStep = :Step, SecretPrint = :Print "
             "WHERE Login = :Login AND (SecretPrint <> :Print OR LastStep < :Step)",
             params) == 1;
}

bool OneTimeCodeRecord::reset(const std::string& login) const {
  RecordConnection c(file_);
  return c->execSQL("DELETE FROM OtpLogin WHERE Login = :Login", {{"Login", db::Value(loginKey(login))}}) > 0;
}

}  // namespace orva::signin
