/*
 * Turns a connection's "Name=Value" parameter list into an open engine. engineKind picks the
 * embedded engine or a server from Engine, DriverID and the installed deployment settings. open
 * then builds either the embedded engine's limits or an ODBC connection string, and registers the
 * open connection with ConnectionManager. Queries register through attachQuery; close closes them
 * before releasing the engine. dataVersion pairs a process-wide opening number with the engine's
 * commit count.
 */
#include "platform/db/Connection.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/base/ModuleFolder.h"
#include "platform/base/Text.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/db/DbError.h"
#include "platform/db/Engine.h"
#include "platform/db/Query.h"

namespace orva::db {

namespace {

// The settings the module loaded at its start; nullptr outside a started
// module (tools and tests that give every parameter themselves).
const config::DeploymentSettings* deployment() {
  return config::DeploymentSettings::installed();
}

// One "key=value;" item of an ODBC connection string; values with ';' or
// braces are braced as ODBC requires.
std::string odbcItem(const std::string& key, const std::string& value) {
  // A value without ';', '{' or '}' that does not start with a space is written bare; any other is
  // braced with each '}' doubled, so Key and "a;b}" give "Key={a;b}}};".
  if (value.find_first_of(";{}") == std::string::npos && (value.empty() || value.front() != ' '))
    return key + "=" + value + ";";
  std::string v;
  for (char c : value) {
    v.push_back(c);
    if (c == '}') v.push_back('}');
  }
  return key + "={" + v + "};";
}

// Only "true" or "yes" in any case, or exactly "1", count as true; "0", "True " or empty are
// false.
bool isTrue(const std::string& value) {
  return text::iequals(value, "true") || text::iequals(value, "yes") || value == "1";
}

}  // namespace

Connection::Connection() = default;

Connection::Connection(std::vector<std::string> params) : params_(std::move(params)) {}

Connection::~Connection() {
  close();
  // After close, any query still attached is left with a null connection pointer rather than one
  // to this destroyed object.
  for (Query* q : queries_) q->connection_ = nullptr;
}

std::string Connection::param(std::string_view name) const {
  std::string result;
  for (const auto& line : params_) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view key = std::string_view(line).substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    // There is no break, so the last matching line wins. Keys are trimmed of spaces but values are
    // kept as written: "Database=a" then " database =b" gives "b".
    if (text::iequals(key, name)) result = line.substr(eq + 1);
  }
  return result;
}

DbError cancelledError() {
  return DbError("La instrucción fue detenida.", {}, kCancelledSqlState);
}

EngineKind Connection::engineKind() const {
  std::string engine = text::toLower(param("Engine"));
  // Without Engine, DriverID decides. SQLite forces the embedded engine. MSSQL or no DriverID
  // defers to the deployment's dbEngine, or to "sqlite" outside a started module. Any other
  // DriverID throws.
  if (engine.empty()) {
    std::string driver = text::toLower(param("DriverID"));
    if (driver == "sqlite") return EngineKind::Sqlite;
    if (driver != "mssql" && !driver.empty())
      throw DbError("Controlador de base de datos desconocido: " + param("DriverID"));
    const config::DeploymentSettings* d = deployment();
    engine = d ? text::toLower(d->dbEngine) : "sqlite";
  }
  if (engine == "sqlite") return EngineKind::Sqlite;
  if (engine == "mssql") return EngineKind::Mssql;
  throw DbError("Motor de base de datos desconocido: " + engine);
}

void Connection::open() {
  // A second open is a no-op, so execSQL can call it before every statement.
  if (engine_) return;
  EngineKind kind = engineKind();
  std::string database = param("Database");
  const config::DeploymentSettings* d = deployment();
  if (kind == EngineKind::Sqlite) {
    std::string server = param("Server");
    if (server.empty()) server = d ? d->dbFolder : "db";
    std::filesystem::path folder(server);
    if (folder.is_relative()) folder = base::moduleFolder() / folder;
    if (database.empty()) throw DbError("No se indicó la base de datos (parámetro Database).");
    EngineLimits limits;
    const std::string readOnly = param("ReadOnly");
    limits.proceduresMayWrite = text::iequals(readOnly, "ExceptProcedures");
    // ExceptProcedures also sets readOnly; proceduresMayWrite only loosens it for the procedures
    // an EXEC runs.
    limits.readOnly = isTrue(readOnly) || limits.proceduresMayWrite;
    limits.confined = isTrue(param("Confined"));
    // atoi gives 0 for absent or non-numeric text and negatives are clamped to 0, so both mean no
    // limit.
    limits.statementTimeoutSeconds = std::max(0, std::atoi(param("QueryTimeout").c_str()));
    limits.interrupt = interrupt_;
    engine_ = openSqliteEngine(folder, database, limits);
  } else {
    std::string driver = param("ODBCDriver");
    if (driver.empty()) driver = "FreeTDS";
    std::string server = param("Server");
    std::string port;
    // host,port is SQL Server's way to name a port; FreeTDS wants it apart.
    if (std::size_t comma = server.find(','); comma != std::string::npos && text::iequals(driver, "FreeTDS")) {
      port = server.substr(comma + 1);
      server = server.substr(0, comma);
    }
    std::string cs = odbcItem("Driver", driver);
    if (!server.empty()) cs += odbcItem("Server", server);
    if (!port.empty()) cs += odbcItem("Port", port);
    if (!database.empty()) cs += odbcItem("Database", database);
    if (!param("User_Name").empty()) cs += odbcItem("UID", param("User_Name"));
    if (!param("Password").empty()) cs += odbcItem("PWD", param("Password"));
    const std::string advanced = param("ODBCAdvanced");
    if (text::iequals(driver, "FreeTDS")) {
      cs += "ClientCharset=UTF-8;";
      // Without a fixed version FreeTDS tries one version after another
      // against a server that does not answer, and then waits in its
      // disconnect far beyond the login time-out.
      std::string version = param("TDSVersion");
      if (version.empty()) version = d ? d->dbTdsVersion : "7.4";
      // The search is on the uppercased text, so TDS_Version in any case inside ODBCAdvanced
      // suppresses this one; the advanced text is appended last.
      if (text::toUpper(advanced).find("TDS_VERSION") == std::string::npos) cs += odbcItem("TDS_Version", version);
    }
    cs += advanced;
    int timeout = d ? d->dbLoginTimeoutSeconds : 15;
    // A given LoginTimeout is at least 1 second, so "0" or non-numeric text becomes 1.
    // QueryTimeout below may be 0.
    if (std::string t = param("LoginTimeout"); !t.empty()) timeout = std::max(1, std::atoi(t.c_str()));
    int queryTimeout = d ? d->dbQueryTimeoutSeconds : 120;
    if (std::string t = param("QueryTimeout"); !t.empty()) queryTimeout = std::max(0, std::atoi(t.c_str()));
    engine_ = openOdbcEngine(cs, timeout, queryTimeout, interrupt_);
  }
  // The counter is shared by every connection of the process, so each open gets a distinct nonzero
  // number. A reopen therefore changes DataVersion even when the commit count matches.
  static std::atomic<std::uint64_t> openings{0};
  opening_ = ++openings;
  // Registration happens only after engine_ is set; when an engine fails to open, the connection
  // stays closed and unlisted.
  ConnectionManager::instance().add(this);
}

bool Connection::filesChanged() const {
  return engine_ && engine_->filesChanged();
}

std::optional<Connection::DataVersion> Connection::dataVersion() {
  if (!engine_) return std::nullopt;
  std::optional<std::int64_t> commits = engine_->dataVersion();
  if (!commits) return std::nullopt;
  return DataVersion{opening_, *commits};
}

void Connection::close() {
  if (!engine_) return;
  // Queries are closed while the engine still exists; the manager entry is removed last.
  for (Query* q : queries_) q->close();
  engine_.reset();
  ConnectionManager::instance().remove(this);
}

std::int64_t Connection::execSQL(std::string_view sql, const Params& params) {
  open();
  std::unique_ptr<Cursor> cursor = engine_->execute(sql, params);
  return cursor->rowsAffected();
}

Engine& Connection::engine() {
  if (!engine_) throw DbError("La conexión no está abierta.");
  return *engine_;
}

void Connection::attachQuery(Query* query) {
  queries_.push_back(query);
}

void Connection::detachQuery(Query* query) {
  std::erase(queries_, query);
}

void Connection::setRowBudget(std::int64_t rows, std::string message) {
  // Zero or negative budgets are stored as 0, meaning no limit.
  rowBudget_ = rows > 0 ? rows : 0;
  rowBudgetMessage_ = std::move(message);
}

std::int64_t Connection::heldRows(const Query* except) const {
  std::int64_t held = 0;
  for (const Query* q : queries_)
    if (q != except && q->fetch_.mode != FetchMode::Forward) held += q->loadedCount();
  return held;
}

}  // namespace orva::db
