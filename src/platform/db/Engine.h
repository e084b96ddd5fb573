// What an engine offers the Query and Connection classes (private to the
// data-access layer). System code never includes this header.
//
// An Engine is one open connection of one engine; a Cursor is one running
// statement with its result. Both belong to the Connection (the cursor to the
// Query) and follow its one-thread-at-a-time rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbError.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/db/StatementInterrupt.h"

namespace orva::db {

class RowStore;

struct ColumnInfo {
  std::string name;
  FieldType type = FieldType::Other;
  int size = 0;
  int precision = 0;
  int scale = 0;
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  // The result's columns; empty for a statement without a result set. Types
  // may be refined by the first fetch (engines without declared types).
  virtual const std::vector<ColumnInfo>& columns() const = 0;
  // Appends up to maxRows rows (every row when maxRows < 0). Returns true once
  // the result has no more rows. Throws DbError.
  virtual bool fetch(RowStore& rows, std::int64_t maxRows) = 0;
  // Rows changed by a statement without a result set.
  virtual std::int64_t rowsAffected() const = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Runs `sql` (T-SQL with ":Name" parameters) binding `params`. Throws DbError.
  virtual std::unique_ptr<Cursor> execute(std::string_view sql, const Params& params) = 0;
  // True when the database files behind the engine were replaced, removed or
  // had their owner or permissions changed since they were opened (a restored
  // backup, a file made unreadable): the engine still reads the old file, so
  // a caller that keeps connections for reuse opens a new one. Engines on a
  // server answer false.
  virtual bool filesChanged() const { return false; }
  // A number that changes whenever another connection commits a change to
  // the main database; this engine's own commits leave it as it is. nullopt
  // when the engine cannot tell (a server). Throws DbError.
  virtual std::optional<std::int64_t> dataVersion() { return std::nullopt; }
};

// What a connection may do, from its parameter list (ReadOnly, QueryTimeout).
struct EngineLimits {
  // Every statement is checked before it runs; one that would change a
  // database fails with DbError, SQLSTATE kReadOnlySqlState (DbError.h).
  bool readOnly = false;
  // A statement still running (or being read) this long after it started
  // fails with DbError, SQLSTATE kTimeoutSqlState; 0 = no limit.
  int statementTimeoutSeconds = 0;
  // With readOnly: the statements of the installation's procedures that an
  // EXEC runs may still write (they fill and drop their scratch tables),
  // while every statement of the caller's own text stays read-only.
  bool proceduresMayWrite = false;
  // Statements may reach only the folder's databases that the engine attaches
  // itself: ATTACH and DETACH in a statement's text, VACUUM (INTO a file) and
  // load_extension fail with DbError, SQLSTATE kNotPermittedSqlState.
  bool confined = false;
  // The connection's interrupt (may be null: nothing can stop statements).
  std::shared_ptr<StatementInterrupt> interrupt;
};

// The embedded engine on the folder `folder`, main database `database`
// (file folder/database.db). Throws DbError when the folder or file is missing
// or the file is not a database.
std::unique_ptr<Engine> openSqliteEngine(const std::filesystem::path& folder, const std::string& database,
                                         const EngineLimits& limits = {});

// The ODBC engine with a complete connection string, reconnecting as
// reconnectingEngine() says. Throws DbError.
// `loginTimeoutSeconds` bounds each connection attempt; `queryTimeoutSeconds`
// bounds each statement's wait for the server (0: no limit). `interrupt`
// (may be null) stops the statement being executed or fetched (SQLCancel).
std::unique_ptr<Engine> openOdbcEngine(const std::string& connectionString, int loginTimeoutSeconds,
                                       int queryTimeoutSeconds,
                                       std::shared_ptr<StatementInterrupt> interrupt = nullptr);

// Logins that outlived their caller's deadline finish on threads of their own
// (see openOdbcEngine). Those threads run this library's code, so they must
// end before the library is unloaded: waitForPendingLogins() blocks until
// every one has ended. The module's unload calls it; should it not, the
// library's static destruction does. Any thread may call these.
void waitForPendingLogins();
// Login threads not yet ended.
std::size_t pendingLogins();

// The error of a statement stopped by its connection's interrupt.
DbError cancelledError();

// Opens an engine with `open` and runs statements on it. When a statement
// fails because the server dropped the connection (SQLSTATE class 08), the
// engine is opened again once and the statement retried, but only when it
// cannot have been applied: the failure came before it reached the server, or
// the statement only reads (SELECT). A write that may have run fails to the
// caller, so that nothing (a counter, a scratch table) is applied twice. No
// retry either while a cursor of the engine is still being read. Throws
// DbError.
std::unique_ptr<Engine> reconnectingEngine(std::function<std::unique_ptr<Engine>()> open);

// True when `sql` is one SELECT statement that changes nothing (no INTO, no
// data-changing or procedure keyword anywhere).
bool isReadOnlyStatement(std::string_view sql);

// A real (single-precision) value as the double of its shortest decimal text
// (0.1f gives 0.1, not 0.100000001490116), as the database shows it.
double singlePrecision(float value);

// Maps a declared column type ("decimal(18, 6)", "VARCHAR(50)", "datetime")
// to a field type with size, precision and scale.
ColumnInfo columnInfoFromDeclaredType(std::string name, std::string_view declared);

}  // namespace orva::db
