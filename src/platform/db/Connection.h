// A connection to one database of the installation, on one of two engines.
//
// A Connection is built from a parameter list of "Name=Value" texts, names
// compared without regard to case:
//
//   DriverID    MSSQL (the system's own lists) or SQLite. With MSSQL the engine
//               is the deployment's choice (DeploymentSettings::dbEngine,
//               "sqlite" or "mssql"); with SQLite it is always the embedded one.
//   Engine      sqlite | mssql: overrides the choice above (tools, tests).
//   Server      mssql: host, host\instance or host,port.
//               sqlite: the folder of database files (the "server"); a relative
//               path is taken from the module folder. Empty: the deployment's
//               dbFolder.
//   Database    the main database. sqlite: the file <Server>/<Database>.db,
//               which must exist (connections never create database files).
//   User_Name, Password   mssql: the login.
//   LoginTimeout          mssql: seconds to wait for the server when connecting
//               (default: the deployment's dbLoginTimeoutSeconds, else 15).
//   QueryTimeout          mssql: seconds a statement waits for the server
//               before it fails (default: the deployment's
//               dbQueryTimeoutSeconds, else 120; 0: no limit).
//   TDSVersion  mssql with FreeTDS: the protocol version (default: the
//               deployment's dbTdsVersion, else 7.4).
//   ODBCDriver  mssql: the ODBC driver name (default FreeTDS).
//   ODBCAdvanced          mssql: extra "key=value;" text appended to the
//               connection string (a TDS_Version there wins over TDSVersion).
//   ReadOnly    sqlite: True makes every statement that would change a
//               database fail (DbError with SQLSTATE 25006, kReadOnlySqlState),
//               batches and procedures included; temporary work of the engine
//               itself is not affected. ExceptProcedures: the same for the
//               caller's statements, while the procedures an EXEC runs may
//               write (their scratch tables). mssql: use a login with the
//               rights the caller needs; the server decides.
//               sqlite: QueryTimeout is the seconds a statement may run, its
//               rows' reading included, before it fails (0 or absent: no limit).
//   Confined    sqlite: True keeps statements to the folder's databases that
//               the engine attaches itself: ATTACH, DETACH, VACUUM INTO a file
//               and load_extension fail (DbError with SQLSTATE
//               kNotPermittedSqlState). mssql: ignored (the login's rights).
//   Pooled, MonitorBy     accepted and ignored: connections are not pooled and
//               not traced by this layer.
//
// On the embedded engine the other .db files of the folder are the databases
// "present on the server"; a statement that names one ([Planta].dbo.Tabla,
// Planta..Tabla) has it attached for the time it needs it. At most 10 can be
// attached at once (an engine limit); a statement naming more fails with a
// Spanish message. T-SQL statements are adapted for that engine by one
// translator (docs/DATA-LAYER.md lists the constructs).
//
// Value handling (both engines; no option turns it off): empty text stays empty
// text, trailing blanks of text are trimmed, date-times come as DateTime,
// decimals of precision <= 28 and scale <= 8 come as exact Decimal.
//
// Ownership and threads: the owner (a session module, an API operation) uses a
// connection and its queries from one thread at a time. While open, the
// connection is listed in ConnectionManager, which may close it from another
// thread at unload; the owner must not be using it then. Queries hold a
// non-owning pointer to their connection: close or destroy them first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ConnectionManager.h"
#include "platform/db/Params.h"
#include "platform/db/StatementInterrupt.h"

namespace orva::db {

class Engine;
class Query;

enum class EngineKind { Sqlite, Mssql };

class Connection final : public ManagedConnection {
 public:
  Connection();
  explicit Connection(std::vector<std::string> params);
  ~Connection() override;  // closes
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The parameter list, in order. Changing it while connected has no effect
  // until the next open().
  const std::vector<std::string>& params() const { return params_; }
  void setParams(std::vector<std::string> params) { params_ = std::move(params); }
  void addParam(std::string nameValue) { params_.push_back(std::move(nameValue)); }
  void clearParams() { params_.clear(); }
  // Value of the last "Name=..." line of that name (case-insensitive); empty
  // when there is none.
  std::string param(std::string_view name) const;

  // Connects. Does nothing when already connected. Throws DbError (missing
  // folder or file, a file that is not a database, refused login, time-out)
  // and stays closed then.
  void open();
  // Disconnects, closing every query of this connection first. Never throws;
  // does nothing when closed.
  void close();
  bool connected() const { return engine_ != nullptr; }
  // True when connected and the database files it reads were replaced,
  // removed or had their owner or permissions changed since they were opened
  // (embedded engine; always false on a server). The connection keeps the
  // old file until it is closed and opened again.
  bool filesChanged() const;

  // Tells whether rows this connection did not write may have changed: the
  // value moves whenever another connection commits a change to the main
  // database, and whenever this connection is opened (again); this
  // connection's own commits leave it as it is. A caller that keeps a copy of
  // rows compares the values taken before each use of the copy. nullopt when
  // closed or on a server (no such number there: keep no copy). Throws
  // DbError.
  struct DataVersion {
    std::uint64_t opening = 0;
    std::int64_t commits = 0;
    bool operator==(const DataVersion&) const = default;
  };
  std::optional<DataVersion> dataVersion();

  // The engine chosen by the parameters (also before open()). Throws DbError
  // when DriverID or Engine names no known engine.
  EngineKind engineKind() const;
  // The main database's name (the Database parameter).
  std::string databaseName() const { return param("Database"); }

  // Runs one statement without a result set, binding `params` to its ":Name"
  // placeholders; opens the connection when needed. Returns the rows the
  // statement changed (0 when the engine does not tell). Throws DbError.
  std::int64_t execSQL(std::string_view sql, const Params& params = {});

  // Stops this connection's running statement from any thread, and keeps
  // later ones from running until reset (StatementInterrupt.h). The same
  // object for the connection's whole life, across open() and close().
  const std::shared_ptr<StatementInterrupt>& interruptHandle() const { return interrupt_; }
  // The most rows the queries of this connection may hold together (0: no
  // limit, the default). A query whose load would pass it stops reading, is
  // closed and raises RowLimitError with `message`; the rows of the other
  // queries stay as they were. A forward-only pass (FetchMode::Forward) holds
  // one row set at a time: it is neither counted nor bounded.
  void setRowBudget(std::int64_t rows, std::string message = {});
  std::int64_t rowBudget() const { return rowBudget_; }
  const std::string& rowBudgetMessage() const { return rowBudgetMessage_; }
  // Rows the open queries of this connection hold (forward-only passes left
  // out), leaving out `except`.
  std::int64_t heldRows(const Query* except = nullptr) const;

  // Used by Query and the engines; not for system code.
  Engine& engine();
  void attachQuery(Query* query);
  void detachQuery(Query* query);

  // ManagedConnection: closes from the manager at unload.
  void closeFromManager() override { close(); }

 private:
  std::vector<std::string> params_;
  std::unique_ptr<Engine> engine_;
  std::vector<Query*> queries_;
  std::shared_ptr<StatementInterrupt> interrupt_ = std::make_shared<StatementInterrupt>();
  std::uint64_t opening_ = 0;  // distinct for every open() of every connection
  std::int64_t rowBudget_ = 0;
  std::string rowBudgetMessage_;
};

}  // namespace orva::db
