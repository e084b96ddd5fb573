// The error of the data-access layer.
//
// Every failure of a connection, statement or value conversion raises a
// DbError. what() is one line for people: a Spanish sentence of this layer
// followed, where the engine gave one, by the engine's own message, so that the
// cause (a missing table, a conversion error, a refused login) is never lost.
// A DbError is a plain value; any thread may hold and read its own copy.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orva::db {

// SQLSTATE of a write refused by a read-only connection.
inline constexpr const char* kReadOnlySqlState = "25006";
// SQLSTATE of a statement that a confined connection refuses (attaching or
// copying database files, loading extensions); the embedded engine's own.
inline constexpr const char* kNotPermittedSqlState = "42RA0";
// SQLSTATE of a statement stopped by its time limit.
inline constexpr const char* kTimeoutSqlState = "HYT00";
// SQLSTATE of a statement stopped by an interrupt of its connection
// (StatementInterrupt.h).
inline constexpr const char* kCancelledSqlState = "HY008";

class DbError : public std::runtime_error {
 public:
  // `message` becomes what(). `engineMessage` is the engine's text alone (empty
  // when the failure is the layer's own), `sqlState` the five-character ODBC
  // state or empty, `nativeCode` the engine's error number or 0.
  explicit DbError(const std::string& message, std::string engineMessage = {}, std::string sqlState = {},
                   int nativeCode = 0)
      : std::runtime_error(message),
        engineMessage_(std::move(engineMessage)),
        sqlState_(std::move(sqlState)),
        nativeCode_(nativeCode) {}

  const std::string& engineMessage() const { return engineMessage_; }
  const std::string& sqlState() const { return sqlState_; }
  int nativeCode() const { return nativeCode_; }
  // True when the failure came before the statement was handed to the server
  // (it cannot have been applied); false when it may have run.
  bool beforeSend() const { return beforeSend_; }
  DbError& setBeforeSend(bool value) {
    beforeSend_ = value;
    return *this;
  }

 private:
  std::string engineMessage_;
  std::string sqlState_;
  int nativeCode_;
  bool beforeSend_ = false;
};

// A load that would pass the most rows the queries of one connection may
// hold together (Connection::setRowBudget). what() is the owner's message.
class RowLimitError : public DbError {
 public:
  RowLimitError(const std::string& message, std::int64_t limit) : DbError(message), limit_(limit) {}
  // The budget that the load would have passed.
  std::int64_t limit() const { return limit_; }

 private:
  std::int64_t limit_;
};

}  // namespace orva::db
