// Owning handles for the embedded engine's C objects (private to the
// data-access layer).
//
// A database or statement handle is freed by its owner's destructor on every
// path, so no branch finalizes by hand. The helpers check every return code
// and turn a failure into a DbError carrying the engine's own message (a full
// disk in the words the rest of the system uses); a handle belongs to one
// connection and follows its one-thread-at-a-time rule.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/CommittedFile.h"
#include "platform/db/DbError.h"

namespace orva::db {

struct SqliteStatementFinalizer {
  // The result of finalize repeats the last step's error, which was already
  // checked where the step ran.
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalizer>;

struct SqliteDatabaseCloser {
  // close_v2 defers the close until the last statement is finalized.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDatabase = std::unique_ptr<sqlite3, SqliteDatabaseCloser>;

// "what: <engine message>" with the engine's extended code.
inline DbError sqliteError(sqlite3* db, const std::string& what) {
  std::string msg = db ? sqlite3_errmsg(db) : "sin memoria";
  // A full disk (under a database or a large sort's temporary files) in the
  // same words as the exports and the API's answers give it.
  if (db && (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_FULL) msg = base::writeFailureReason(ENOSPC);
  return DbError(what + ": " + msg, msg, {}, db ? sqlite3_extended_errcode(db) : 0);
}

// Prepares the first statement of `sql`. Throws DbError when it does not
// compile; the handle is null for text without a statement (comments only).
inline SqliteStatement sqlitePrepare(sqlite3* db, std::string_view sql, const std::string& what) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  SqliteStatement st(raw);
  if (rc != SQLITE_OK) throw sqliteError(db, what);
  return st;
}

// Throws DbError unless a bind call succeeded.
inline void sqliteCheckBind(sqlite3_stmt* st, int rc, const std::string& what) {
  if (rc != SQLITE_OK) throw sqliteError(sqlite3_db_handle(st), what);
}

// Steps a statement without rows to its end; throws DbError otherwise.
inline void sqliteStepDone(sqlite3_stmt* st, const std::string& what) {
  if (sqlite3_step(st) != SQLITE_DONE) throw sqliteError(sqlite3_db_handle(st), what);
}

// Runs statements without parameters nor rows of interest. Throws DbError.
inline void sqliteExec(sqlite3* db, const char* sql, const std::string& what) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw DbError(what + ": " + msg, msg, {}, sqlite3_extended_errcode(db));
  }
}

}  // namespace orva::db
