#include "api/TAPIHandler.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "api/AnswerSpool.h"
#include "api/JsonText.h"
#include "api/KeyCallBatcher.h"
#include "platform/base/ModuleFolder.h"
#include "platform/base/Text.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/DateTime.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/metrics/Metrics.h"
#include "server/TUniServerModule.h"

namespace orva::api {
namespace {

constexpr int kApiFormaTag = 53;

const char* const kUnauthorizedBody =
    R"({"error":"No autorizado","mensaje":"Se requiere header X-API-Key o parametro apikey"})";
const char* const kRefusedBody =
    R"json({"error":"El reporte contiene operaciones no permitidas via API (solo se permiten SELECT y EXEC)"})json";
// A statement that passed the filter but would change data outside the
// procedures it runs, refused by its connection.
const char* const kWritesRefusedBody =
    R"json({"error":"El reporte intenta modificar datos fuera de un procedimiento almacenado; la API no lo permite"})json";
// A statement that tried to reach a database file other than the
// installation's, or to load an extension, refused by its connection.
const char* const kFilesRefusedBody =
    R"json({"error":"El reporte intenta abrir otro archivo de base de datos o cargar una extension; la API no lo permite"})json";

std::string upper(std::string_view s) {
  return text::toUpper(s);
}

std::string trimBlanks(std::string_view s) {
  return std::string(text::trim(s, text::kSpaceOrControl));
}

void replaceAll(std::string& s, std::string_view what, std::string_view with) {
  s = text::replaceAll(std::move(s), what, with);
}

std::string errorWithIdentifier(std::string_view prefix, std::string_view identifier) {
  std::string body = "{\"error\":\"";
  body += prefix;
  appendJsonInner(body, identifier);
  body += "\"}";
  return body;
}

// A name for the missing list: quoted when it holds a blank, a control
// character, a comma or a double quote (inner quotes doubled).
std::string listItem(const std::string& name) {
  bool quote = name.empty() ? false : std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
  });
  if (!quote) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void setInternalError(ui::HttpResponse& response, std::string_view message) {
  response.status = 500;
  response.body = R"({"error":"Error interno del servidor","detalle":")";
  appendJsonInner(response.body, message);
  response.body += "\"}";
}

// Whether `c` may begin a path after a separator: a path starts with "/" or
// a drive letter and "\" ("C:\"), not with "//" or "/*" of a comment.
bool isPathChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Keys the log line and the answer share, so that an administrator finds the
// whole message of an answer a client reports.
std::string nextReference() {
  static std::atomic<unsigned> counter{0};
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return "API-" + std::string(stamp) + "-" + std::to_string(++counter);
}

// The limits of the API's stored statements (deployment settings [api]).
struct StatementLimits {
  std::int64_t maxRows = 0;  // 0: no limit
  int maxSeconds = 0;        // 0: no limit
};

// From the settings loaded when the module started.
StatementLimits statementLimits() {
  const auto& d = config::DeploymentSettings::current();
  return {d.apiMaxRows, d.apiMaxSeconds};
}

std::string rowLimitMessage(std::int64_t maxRows) {
  return "El reporte devuelve más de " + std::to_string(maxRows) +
         " registros, el máximo que la API entrega en una respuesta. Acote la consulta con sus parámetros.";
}

std::string timeLimitMessage(int maxSeconds) {
  return "El reporte tardó más de " + std::to_string(maxSeconds) +
         " segundos, el máximo que la API permite a una consulta. Acote la consulta con sus parámetros.";
}

// The clock of the key's expiry check. Test builds may fix it with
// ORVA_TEST_API_NOW ("yyyy-mm-dd hh:nn:ss"), so that the expiry instant is
// tested exactly instead of racing the wall clock.
db::DateTime keyCheckNow() {
#ifdef WITH_TEST_HOOKS
  static const std::optional<db::DateTime> fixed = []() -> std::optional<db::DateTime> {
    const char* text = std::getenv("ORVA_TEST_API_NOW");
    return text ? db::DateTime::parse(text) : std::nullopt;
  }();
  if (fixed) return *fixed;
#endif
  return db::DateTime::now();
}

}  // namespace

std::string TAPIHandler::GetPathSegment(std::string_view path, int index) {
  path = path.substr(0, path.find('?'));
  int position = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (position == index) return std::string(path.substr(start, end - start));
      ++position;
    }
    start = end + 1;
  }
  return {};
}

void TAPIHandler::SetJSONHeaders(ui::HttpResponse& response) {
  response.contentType = "application/json; charset=utf-8";
  response.charset = "utf-8";
}

void TAPIHandler::SetCORSHeaders(ui::HttpResponse& response) {
  response.addHeader("Access-Control-Allow-Origin", "*");
  response.addHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  response.addHeader("Access-Control-Allow-Headers", "Content-Type, X-API-Key");
}

namespace {

// The main database with the server-wide connection settings.
std::vector<std::string> mainDatabaseParams() {
  server::TUniServerModule* module = server::UniServerModule();
  if (!module) throw db::DbError("El módulo del servidor no está disponible");
  return {
      "DriverID=MSSQL",
      "Server=" + module->FServer,
      "Database=" + module->FDataBase,
      "User_Name=" + module->FUser,
      "Password=" + module->FPassword,
  };
}

// The connection of the key check, the API's only write (the key's counter).
// Connections of API calls are reused: opening one per call would prepare the
// key check and its counter again on every request.
db::ConnectionPool::Lease keyCheckConnection() {
  static db::ConnectionPool pool;
  return pool.acquire(mainDatabaseParams());
}

}  // namespace

db::ConnectionPool::Lease TAPIHandler::CreateAPIConnection(bool runsProcedure) {
  // The catalogue and the SELECT and WITH statements only read: their
  // connection refuses every statement that would change a database. An EXEC
  // statement runs on a connection where the procedure may write (the
  // installation's procedures fill and drop their scratch tables) while the
  // statement's own text still may not. Both reach only the installation's
  // databases (no ATTACH of other files) and stop a statement that runs past
  // the deployment's time limit. On SQL Server the rights of the API's login
  // ([api] user) decide instead.
  static db::ConnectionPool readPool;
  static db::ConnectionPool procedurePool;
  std::vector<std::string> params = mainDatabaseParams();
  params.push_back(runsProcedure ? "ReadOnly=ExceptProcedures" : "ReadOnly=True");
  params.push_back("Confined=True");
  const auto& d = config::DeploymentSettings::current();  // loaded when the module started
  if (d.apiMaxSeconds > 0) params.push_back("QueryTimeout=" + std::to_string(d.apiMaxSeconds));
  if (!d.apiUser.empty()) {
    params.push_back("User_Name=" + d.apiUser);
    params.push_back("Password=" + d.apiPassword);
  }
  return (runsProcedure ? procedurePool : readPool).acquire(params);
}

bool TAPIHandler::RunsProcedure(std::string_view statement) {
  const std::string u = upper(trimBlanks(statement));
  return u.rfind("EXEC ", 0) == 0 || u.rfind("EXECUTE ", 0) == 0;
}

namespace {

// Calls accepted per key, labelled with the key's name (never the key
// itself); each thread keeps the series it has used.
void countKeyCalls(const std::string& keyName, int calls) {
  static auto& family = metrics::defaultRegistry().counters(
      "api_calls_total", "API calls accepted, by the name of the key they carried.", {"key"});
  thread_local std::unordered_map<std::string, metrics::Counter*> used;
  auto [it, added] = used.try_emplace(keyName, nullptr);
  if (added) it->second = &family.with({keyName});
  it->second->inc(static_cast<std::uint64_t>(calls));
}

void countRefusedCall() {
  static auto& refused = metrics::defaultRegistry().counter(
      "api_calls_refused_total", "API calls refused for a missing, unknown, inactive or expired key.");
  refused.inc();
}

// What the key check needs of a key's row.
struct KeyRow {
  bool found = false;  // exists and is active
  std::string name;
  std::optional<db::DateTime> expiry;
};

KeyRow readKeyRow(db::Connection& connection, const std::string& key) {
  db::Query query(&connection);
  query.setSQL(
      "SELECT Apk_Consecutivo, Apk_Nombre, Apk_FechaExpira FROM Cf_APIKeys "
      "WHERE Apk_APIKey = :Key AND Apk_Activo = 'S'");
  query.paramByName("Key").setAsString(key);
  query.open();
  KeyRow row;
  if (query.eof()) return row;
  row.found = true;
  row.name = query.fieldByName("Apk_Nombre").asString();
  db::Field& expiry = query.fieldByName("Apk_FechaExpira");
  if (!expiry.isNull()) row.expiry = expiry.asDateTime();
  return row;
}

// The keys' rows as the key check last read them, kept while nobody else has
// committed a change to the main database: the key check's connection only
// writes the counters, so its data version (db::Connection::dataVersion) moves
// exactly when an administrator's change (or any other) may have reached the
// keys. Each commit of the key counters looks at it first, so such a change
// takes effect at the next call. The generation tells the endpoints' own
// copies (the catalogue) that the database changed; 0 when the engine cannot
// tell (a server): then nothing is kept and every commit reads the row.
//
// Used by the key counters' commit function, which runs on one thread at a
// time; generation() may be read from any thread.
class KeyRows {
 public:
  // The row of `key`, from the copy while it still holds.
  KeyRow find(db::Connection& connection, const std::string& key) {
    const std::optional<db::Connection::DataVersion> version = connection.dataVersion();
    if (!version || version != version_) {
      rows_.clear();
      version_ = version;
      generation_.store(version ? ++changes_ : 0, std::memory_order_release);
    }
    if (!version_) return readKeyRow(connection, key);
    if (auto it = rows_.find(key); it != rows_.end()) return it->second;
    // Unknown keys are kept too (a client retrying a wrong key), within a
    // bound against a flood of made-up ones.
    if (rows_.size() >= kMaxRows) rows_.clear();
    return rows_.emplace(key, readKeyRow(connection, key)).first->second;
  }

  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kMaxRows = 4096;
  std::optional<db::Connection::DataVersion> version_;
  std::unordered_map<std::string, KeyRow> rows_;
  std::uint64_t changes_ = 0;
  std::atomic<std::uint64_t> generation_{0};
};

KeyRows& keyRows() {
  static KeyRows rows;
  return rows;
}

// Decides one key for `calls` calls of a batch and, when it is accepted,
// counts them all with one UPDATE (committed before it returns). A key an
// administrator deactivates, deletes, renames or lets expire is refused from
// the next commit on (KeyRows).
bool commitKeyCalls(const std::string& key, int calls) {
  auto connection = keyCheckConnection();
  const KeyRow row = keyRows().find(*connection, key);
  if (!row.found) return false;
  if (row.expiry) {
    // The expiry instant itself is still accepted; fractions of a second of
    // the clock do not count, as the stored instant has whole seconds.
    db::DateTime now = keyCheckNow();
    now.millisecond = 0;
    if (now > *row.expiry) return false;
  }
  connection->execSQL(
      "UPDATE Cf_APIKeys SET   Apk_UltimoAcceso = GETDATE(),   Apk_ContadorAccesos = Apk_ContadorAccesos + :Calls "
      "WHERE Apk_APIKey = :Key",
      db::Params{{"Key", key}, {"Calls", std::int64_t{calls}}});
  countKeyCalls(row.name, calls);
  return true;
}

// Concurrent calls share one commit of their counters; each is answered only
// after the commit that holds its own count.
KeyCallBatcher& keyCalls() {
  static KeyCallBatcher batcher(commitKeyCalls);
  return batcher;
}

// The key a request carries: the header, else the parameter; "" for none.
std::string requestKey(const ui::HttpRequest& request) {
  std::string key = request.header("X-API-Key");
  if (key.empty()) key = request.param("apikey");
  return key;
}

}  // namespace

bool TAPIHandler::ValidateAPIKey(const ui::HttpRequest& request) {
  const std::string key = requestKey(request);
  if (key.empty()) return false;
  return keyCalls().count(key);
}

void TAPIHandler::FinishKeyChecks() {
  keyCalls().stop();
}

std::string TAPIHandler::DataSetToJSONArray(db::Query& query) {
  std::string out;
  if (!appendRowsArray(out, query)) out = "[]";
  return out;
}

std::string TAPIHandler::RecordToJSONObject(db::Query& query) {
  if (!query.active() || query.recordCount() == 0) return "{}";
  std::string out;
  if (!appendRecordObject(out, query)) return "{}";
  return out;
}

bool TAPIHandler::IsSQLAllowed(std::string_view statement) {
  const std::string u = upper(trimBlanks(statement));
  static const char* const starts[] = {"SELECT ", "EXEC ", "EXECUTE ", "WITH "};
  static const std::string_view forbidden[] = {"INSERT", "UPDATE",   "DELETE", "DROP",  "ALTER",
                                               "CREATE", "TRUNCATE", "GRANT",  "REVOKE"};
  bool startsWell =
      std::any_of(std::begin(starts), std::end(starts), [&](const char* s) { return u.rfind(s, 0) == 0; });
  if (!startsWell) return false;
  // A keyword counts wherever it appears (inside longer names and literals as
  // well) when what follows ends the word for the server: any white space, a
  // comment ("DELETE/**/FROM"), a quoted or bracketed name, a ';' or the end
  // of the text. (Writes the words miss, such as REPLACE or MERGE, are refused
  // by the connection the statements run on: read-only, or one where only the
  // procedures an EXEC runs may write.)
  auto endsWord = [&](std::size_t at) {
    if (at >= u.size()) return true;
    unsigned char c = static_cast<unsigned char>(u[at]);
    if (std::isspace(c) || c == '[' || c == '"' || c == ';') return true;
    return u.compare(at, 2, "/*") == 0 || u.compare(at, 2, "--") == 0;
  };
  for (std::string_view word : forbidden)
    for (std::size_t at = u.find(word); at != std::string::npos; at = u.find(word, at + 1))
      if (endsWord(at + word.size())) return false;
  return true;
}

std::string TAPIHandler::PublicErrorDetail(std::string_view message) {
  constexpr std::size_t kMaxChars = 300;
  std::string out;
  std::size_t i = 0;
  while (i < message.size() && out.size() < kMaxChars) {
    const bool boundary = i == 0 || std::isspace(static_cast<unsigned char>(message[i - 1])) ||
                          std::string_view("(\"'=:,").find(message[i - 1]) != std::string_view::npos;
    const bool unixPath = message[i] == '/' && i + 1 < message.size() && isPathChar(message[i + 1]);
    const bool drivePath = i + 2 < message.size() && std::isalpha(static_cast<unsigned char>(message[i])) &&
                           message[i + 1] == ':' && (message[i + 2] == '\\' || message[i + 2] == '/');
    if (boundary && (unixPath || drivePath)) {
      while (i < message.size() && !std::isspace(static_cast<unsigned char>(message[i])) &&
             std::string_view("\"'),;").find(message[i]) == std::string_view::npos)
        ++i;
      out += "[ruta]";
      continue;
    }
    out.push_back(message[i++]);
  }
  if (i < message.size()) {
    // Cut on a whole UTF-8 character: drop a sequence left incomplete.
    std::size_t lead = out.size();
    while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0 && static_cast<unsigned char>(out[lead - 1]) >= 0xC0) {
      const unsigned char c = static_cast<unsigned char>(out[--lead]);
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (out.size() - lead < length) out.resize(lead);
    }
    out += "...";
  }
  return out;
}

std::string TAPIHandler::ReplaceParams(std::string statement, const std::vector<ProvidedParam>& params,
                                       std::vector<ProvidedParam>& bindings) {
  bindings.clear();
  for (size_t i = 0; i < params.size(); ++i) {
    std::string placeholder = ":ApiParam" + std::to_string(i + 1);
    std::string needle = "@" + params[i].name;
    if (statement.find(needle) == std::string::npos) continue;
    replaceAll(statement, needle, placeholder);
    bindings.push_back({placeholder.substr(1), params[i].value});
  }
  return statement;
}

std::vector<std::string> TAPIHandler::QuickPaths() {
  std::vector<std::string> paths{"/api/ping"};
  // The catalogue's answer waits only for its key's counter commit, which
  // the key counters' own thread finishes (HandleRequest), where the answer
  // is kept between calls: on the embedded engine. On a server every call
  // queries the catalogue, which must not run one call at a time on that
  // thread: those calls stay on the workers.
  if (db::Connection(mainDatabaseParams()).engineKind() == db::EngineKind::Sqlite)
    paths.push_back("/api/clasificaciones");
  return paths;
}

void TAPIHandler::GetPing(ui::HttpResponse& response) {
  server::TUniServerModule* module = server::UniServerModule();
  std::string body = R"({"status":"ok","servidor":"ORVA Pradel API","version":"1.0","fecha":)";
  appendJsonString(body, db::DateTime::now().toSecondsString());
  body += ",\"basedatos\":";
  appendJsonString(body, module ? module->FDataBase : std::string());
  body += "}";
  response.status = 200;
  response.body = std::move(body);
}

void TAPIHandler::GetClasificaciones(ui::HttpResponse& response) {
  // The answer is kept while nobody has changed the main database: the key
  // check this call passed looked at its data version (KeyRows), so a
  // changed catalogue shows from the next call on.
  static std::mutex mutex;
  static std::uint64_t keptGeneration = 0;
  static std::string kept;
  const std::uint64_t generation = keyRows().generation();
  if (generation != 0) {
    std::lock_guard lock(mutex);
    if (keptGeneration == generation) {
      response.status = 200;
      response.body = kept;
      return;
    }
  }
  auto connection = CreateAPIConnection();
  db::Query query(connection.get());
  query.open("SELECT ClR_Consecutivo, ClR_Descripcion FROM Cf_ReporteClasif WHERE ClR_FormaTag = " +
             std::to_string(kApiFormaTag) + " ORDER BY ClR_Descripcion");
  response.status = 200;
  response.body = DataSetToJSONArray(query);
  if (generation != 0) {
    std::lock_guard lock(mutex);
    keptGeneration = generation;
    kept = response.body;
  }
}

void TAPIHandler::GetReportes(const std::string& AClasificacion, ui::HttpResponse& response) {
  auto connection = CreateAPIConnection();
  db::Query query(connection.get());
  query.setSQL("SELECT Cos_Consecutivo, Cos_Nombre, Cos_Comentario FROM Ca_Consulta WHERE Cos_FormaTag = " +
               std::to_string(kApiFormaTag) + "   AND ClR_ReporteClasif = :ClR ORDER BY Cos_Nombre");
  query.paramByName("ClR").setAsString(AClasificacion);
  query.open();
  if (query.eof()) {
    response.status = 404;
    response.body = errorWithIdentifier("No se encontraron reportes para la clasificacion: ", AClasificacion);
    return;
  }
  response.status = 200;
  response.body = DataSetToJSONArray(query);
}

void TAPIHandler::GetReporteParametros(const std::string& AConsecutivo, ui::HttpResponse& response) {
  auto connection = CreateAPIConnection();
  db::Query report(connection.get());
  report.setSQL("SELECT Cos_Consecutivo, Cos_Nombre, Cos_Comentario FROM Ca_Consulta WHERE Cos_Consecutivo = :Cos");
  report.paramByName("Cos").setAsString(AConsecutivo);
  report.open();
  if (report.eof()) {
    response.status = 404;
    response.body = errorWithIdentifier("Reporte no encontrado: ", AConsecutivo);
    return;
  }
  db::Query params(connection.get());
  params.setSQL(
      "SELECT Cop_NombreParametro, Cop_TipoDato, Cop_TipoObjeto,        Cop_DescripcionParametro, Cop_Orden "
      "FROM Ca_ConsultaParam WHERE Cos_Consecutivo = :Cos ORDER BY Cop_Orden");
  params.paramByName("Cos").setAsString(AConsecutivo);
  params.open();

  std::string body = "{\"reporte\":";
  body += RecordToJSONObject(report);
  body += ",\"parametros\":";
  body += DataSetToJSONArray(params);
  body += ",\"ejemplo_uso\":";
  appendJsonString(body, "/api/ejecutar/" + AConsecutivo + "?Param1=Valor1&Param2=Valor2");
  body += "}";
  response.status = 200;
  response.body = std::move(body);
}

namespace {

// A stored report of the API: its statement (line breaks made blanks) and
// its name.
struct StoredReport {
  std::string statement;
  std::string name;
};

std::optional<StoredReport> findStoredReport(db::Connection& connection, const std::string& consecutivo) {
  db::Query report(&connection);
  report.setSQL("SELECT Cos_SQL, Cos_Nombre, Cos_MultiBD FROM Ca_Consulta WHERE Cos_Consecutivo = :Cos");
  report.paramByName("Cos").setAsString(consecutivo);
  report.open();
  if (report.eof()) return std::nullopt;
  StoredReport found{report.fieldByName("Cos_SQL").asString(), report.fieldByName("Cos_Nombre").asString()};
  report.close();
  replaceAll(found.statement, "\r\n", " ");
  return found;
}

// The report's stored parameters, in their order: those the request gives a
// non-empty value, and the names of the others.
struct MatchedParams {
  std::vector<TAPIHandler::ProvidedParam> provided;
  std::vector<std::string> missing;
};

MatchedParams matchStoredParams(db::Connection& connection, const std::string& consecutivo,
                                const ui::HttpRequest& request) {
  db::Query stored(&connection);
  stored.setSQL(
      "SELECT Cop_NombreParametro, Cop_TipoDato, Cop_TipoObjeto FROM Ca_ConsultaParam "
      "WHERE Cos_Consecutivo = :Cos ORDER BY Cop_Orden");
  stored.paramByName("Cos").setAsString(consecutivo);
  stored.open();
  MatchedParams matched;
  for (; !stored.eof(); stored.next()) {
    std::string name = trimBlanks(stored.fieldByName("Cop_NombreParametro").asString());
    const std::string* value = request.findParam(name);
    if (value && !value->empty())
      matched.provided.push_back({name, *value});
    else
      matched.missing.push_back(name);
  }
  return matched;
}

// The 400 answer's body: every missing name, and how the first is given.
std::string missingParamsBody(const std::string& consecutivo, const std::vector<std::string>& missing) {
  std::string joined;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i) joined.push_back(',');
    joined += listItem(missing[i]);
  }
  std::string body = R"({"error":"Faltan parametros requeridos","parametros_faltantes":)";
  appendJsonString(body, joined);
  body += ",\"uso\":";
  appendJsonString(body, "/api/ejecutar/" + consecutivo + "?" + missing.front() + "=valor");
  body += "}";
  return body;
}

// The rows of a report as the JSON array of "datos", written while they are
// read: the text goes to a spool (memory, then a temporary file) because
// "registros" and "tiempo_ms" precede "datos" in the answer, and only the
// text is kept, never the rows. `tail` holds the last piece, not yet spooled.
// The spool keeps one piece's worth in memory: beyond that the file is
// cheaper than growing a string (fresh pages, each a fault, and a copy at
// every doubling) and the host's memory stays flat under large answers.
struct JsonRows {
  AnswerSpool spool{256u << 10, (base::moduleFolder() / "temp").string()};
  std::string tail;
  std::int64_t count = 0;
};

// Runs `statement` with `bindings` on `runOn` into `out`, within the
// deployment's limits counted from `start`. A floating value that JSON cannot
// hold empties the array; the count still counts. Returns false when
// `response` holds the failure instead (a limit passed, a refused write or
// file); other database failures are thrown.
bool writeRows(db::Connection* runOn, const std::string& statement,
               const std::vector<TAPIHandler::ProvidedParam>& bindings, std::chrono::steady_clock::time_point start,
               JsonRows& out, ui::HttpResponse& response) {
  const StatementLimits limits = statementLimits();
  const auto deadline = start + std::chrono::seconds(limits.maxSeconds);
  constexpr std::size_t kPieceBytes = 256u << 10;
  std::string& piece = out.tail;
  piece.reserve(kPieceBytes + (kPieceBytes >> 2));
  bool representable = true;
  db::Query rows(runOn);
  rows.fetchOptions().mode = db::FetchMode::Forward;
  rows.fetchOptions().rowsetSize = 1000;
  // The engine steps the statement into the next row set on a thread of the
  // query's while this one writes the JSON of the set before.
  rows.fetchOptions().readAhead = true;
  rows.setSQL(trimBlanks(statement));
  for (const auto& b : bindings) rows.paramByName(b.name).setAsString(b.value);
  try {
    rows.open();
    RowObjectWriter writer(rows);
    piece.push_back('[');
    for (; !rows.eof(); rows.next()) {
      if (++out.count > limits.maxRows && limits.maxRows > 0) {
        setInternalError(response, rowLimitMessage(limits.maxRows));
        return false;
      }
      if ((out.count & 1023) == 0 && limits.maxSeconds > 0 && std::chrono::steady_clock::now() > deadline) {
        setInternalError(response, timeLimitMessage(limits.maxSeconds));
        return false;
      }
      if (!representable) continue;
      if (out.count > 1) piece.push_back(',');
      if (!writer.append(piece)) {
        representable = false;
        out.spool.clear();
        piece.clear();
        continue;
      }
      if (piece.size() >= kPieceBytes) {
        // Stored by the spool's thread while the next rows are read.
        out.spool.appendInBackground(piece);
        piece.reserve(kPieceBytes + (kPieceBytes >> 2));
      }
    }
  } catch (const db::DbError& e) {
    if (e.sqlState() == db::kReadOnlySqlState || e.sqlState() == db::kNotPermittedSqlState) {
      response.status = 403;
      response.body = e.sqlState() == db::kReadOnlySqlState ? kWritesRefusedBody : kFilesRefusedBody;
      return false;
    }
    if (e.sqlState() == db::kTimeoutSqlState && limits.maxSeconds > 0) {
      setInternalError(response, timeLimitMessage(limits.maxSeconds));
      return false;
    }
    throw;
  }
  rows.close();
  piece += representable ? "]}" : "[]}";
  // A piece that failed to reach the spool's file (a full disk) fails the
  // answer here, before its head is sent.
  out.spool.finish();
  return true;
}

// Sends the 200 answer: the head, then the spooled rows and their last piece.
// A client that went away ends the answer; there is no one to tell.
void sendRows(const std::string& reportName, std::int64_t elapsedMs, JsonRows& rows, ui::HttpResponse& response) {
  response.status = 200;
  std::string head = "{\"reporte\":";
  appendJsonString(head, reportName);
  head += ",\"registros\":";
  appendJsonInteger(head, rows.count);
  head += ",\"tiempo_ms\":";
  appendJsonInteger(head, elapsedMs);
  head += ",\"datos\":";
  auto send = [&response](std::string_view bytes) { return response.write(bytes); };
  if (rows.spool.size() == 0) {
    head += rows.tail;  // a small answer goes out in one piece
    send(head);
    return;
  }
  if (!send(head) || !rows.spool.replay(send, 2u << 20)) return;
  send(rows.tail);
}

}  // namespace

void TAPIHandler::EjecutarReporte(const std::string& AConsecutivo, const ui::HttpRequest& ARequestInfo,
                                  ui::HttpResponse& response) {
  const auto start = std::chrono::steady_clock::now();
  auto connection = CreateAPIConnection();

  std::optional<StoredReport> report = findStoredReport(*connection, AConsecutivo);
  if (!report) {
    response.status = 404;
    response.body = errorWithIdentifier("Reporte no encontrado: ", AConsecutivo);
    return;
  }
  const MatchedParams params = matchStoredParams(*connection, AConsecutivo, ARequestInfo);
  if (!params.missing.empty()) {
    response.status = 400;
    response.body = missingParamsBody(AConsecutivo, params.missing);
    return;
  }

  std::string statement = std::move(report->statement);
  replaceAll(statement, "@NOMBREBD", "[" + connection->databaseName() + "]");
  std::vector<ProvidedParam> bindings;
  statement = ReplaceParams(std::move(statement), params.provided, bindings);
  if (!IsSQLAllowed(statement)) {
    response.status = 403;
    response.body = kRefusedBody;
    return;
  }

  // An EXEC statement runs on a connection of its own kind.
  std::optional<db::ConnectionPool::Lease> procedureConnection;
  if (RunsProcedure(statement)) procedureConnection.emplace(CreateAPIConnection(true));
  db::Connection* runOn = procedureConnection ? procedureConnection->get() : connection.get();

  JsonRows rows;
  if (!writeRows(runOn, statement, bindings, start, rows, response)) return;
  // The conversion to text runs while the rows are read, so the time counts it.
  const std::int64_t elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  sendRows(report->name, elapsedMs, rows, response);
}

namespace {

// One endpoint: the first path segment after "api" (upper case), how it is
// used (shown in the 404 list and the 400 answers), whether only GET reaches
// it, the error of a request without the identifier it needs (empty: it
// needs none), and what answers it.
struct Route {
  std::string_view name;
  std::string_view usage;
  bool getOnly;
  std::string_view missingIdentifier;
  void (*answer)(const std::string& identifier, const ui::HttpRequest& request, ui::HttpResponse& response);
};

const Route kRoutes[] = {
    {"PING", "/api/ping", false, "",
     [](const std::string&, const ui::HttpRequest&, ui::HttpResponse& response) { TAPIHandler::GetPing(response); }},
    {"CLASIFICACIONES", "/api/clasificaciones", true, "",
     [](const std::string&, const ui::HttpRequest&, ui::HttpResponse& response) {
       TAPIHandler::GetClasificaciones(response);
     }},
    {"REPORTES", "/api/reportes/{ClR_Consecutivo}", true, "Falta el consecutivo de clasificacion",
     [](const std::string& identifier, const ui::HttpRequest&, ui::HttpResponse& response) {
       TAPIHandler::GetReportes(identifier, response);
     }},
    {"PARAMETROS", "/api/parametros/{Cos_Consecutivo}", true, "Falta el consecutivo del reporte",
     [](const std::string& identifier, const ui::HttpRequest&, ui::HttpResponse& response) {
       TAPIHandler::GetReporteParametros(identifier, response);
     }},
    {"EJECUTAR", "/api/ejecutar/{Cos_Consecutivo}?Param1=Valor1", true, "Falta el consecutivo del reporte",
     [](const std::string& identifier, const ui::HttpRequest& request, ui::HttpResponse& response) {
       TAPIHandler::EjecutarReporte(identifier, request, response);
     }},
};

// The route named by the first segment, whatever the method; null for none.
const Route* findRoute(std::string_view name) {
  for (const Route& r : kRoutes)
    if (r.name == name) return &r;
  return nullptr;
}

// The 404 answer lists every endpoint.
const std::string& notFoundBody() {
  static const std::string body = [] {
    std::string b = R"({"error":"Endpoint no encontrado","endpoints_disponibles":[)";
    for (const Route& r : kRoutes) {
      if (&r != kRoutes) b.push_back(',');
      b += '"';
      b += r.usage;
      b += '"';
    }
    return b + "]}";
  }();
  return body;
}

// Answers one request of a known route: 404 for a method the route does not
// take, 400 without the identifier it needs, else the endpoint. Every call of
// the API that passed the key check goes through here.
void dispatch(const Route* route, const std::string& identifier, const ui::HttpRequest& request,
              ui::HttpResponse& response) {
  if (!route || (route->getOnly && request.method != "GET")) {
    response.status = 404;
    response.body = notFoundBody();
    return;
  }
  if (!route->missingIdentifier.empty() && identifier.empty()) {
    response.status = 400;
    response.body = "{\"error\":\"";
    response.body += route->missingIdentifier;
    response.body += "\",\"uso\":\"";
    response.body += route->usage;
    response.body += "\"}";
    return;
  }
  route->answer(identifier, request, response);
}

// What escaped the key check or an endpoint, as the 500 answer: the whole
// message goes to the server's log; the client gets it without the server's
// paths, and the reference that finds the log line.
void answerFailure(const ui::HttpRequest& request, std::exception_ptr failure, ui::HttpResponse& response) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const std::string reference = nextReference();
    std::cerr << "Error [" << reference << "] " << request.method << " " << request.path << ": " << e.what()
              << std::endl;
    setInternalError(response, TAPIHandler::PublicErrorDetail(e.what()) + " (referencia " + reference + ")");
  } catch (...) {
    setInternalError(response, "Error desconocido");
  }
}

// The answer once the key check has decided: 401 for a refused key, else the
// route's. A failure of the key check itself (an unreachable database) is
// answered here too, so that the client never waits on a request left
// unanswered.
void answerAfterKeyCheck(bool accepted, std::exception_ptr failure, const Route* route, const ui::HttpRequest& request,
                         ui::HttpResponse& response) {
  try {
    if (failure) std::rethrow_exception(failure);
    if (!accepted) {
      countRefusedCall();
      response.status = 401;
      response.body = kUnauthorizedBody;
      return;
    }
    dispatch(route, TAPIHandler::GetPathSegment(request.path, 2), request, response);
  } catch (...) {
    answerFailure(request, std::current_exception(), response);
  }
}

}  // namespace

void TAPIHandler::HandleRequest(const ui::HttpRequest& request, ui::HttpResponse& response, bool& handled) {
  const std::string lowered = text::toLower(request.path);
  if (lowered.find("/api/") == std::string::npos) return;

  handled = true;
  SetJSONHeaders(response);
  SetCORSHeaders(response);
  if (request.method == "OPTIONS") {
    response.status = 200;
    response.body.clear();
    return;
  }
  const Route* route = findRoute(upper(GetPathSegment(request.path, 1)));
  // Every endpoint but ping needs a key, checked before the route's method
  // and identifier.
  if (route && route->name == "PING") {
    try {
      dispatch(route, GetPathSegment(request.path, 2), request, response);
    } catch (...) {
      answerFailure(request, std::current_exception(), response);
    }
    return;
  }
  const std::string key = requestKey(request);
  if (key.empty()) return answerAfterKeyCheck(false, nullptr, route, request, response);
  if (response.finishLater) {
    // On the host's network thread, which must not wait for the commit: the
    // key counters' thread answers once the commit holding this call is done.
    // The quick paths name only the catalogue, whose answer is kept (or one
    // small query after a change), and its other methods get a 404.
    std::function<void()> finish = response.finishLater();
    try {
      ui::HttpResponse* out = &response;
      keyCalls().submit(key, [route, &request, out, finish](bool accepted, std::exception_ptr failure) {
        answerAfterKeyCheck(accepted, failure, route, request, *out);
        finish();
      });
    } catch (...) {
      // Nothing submitted (out of memory, no thread): answered here, and
      // still handed over through `finish`, which the response now waits for.
      answerAfterKeyCheck(false, std::current_exception(), route, request, response);
      finish();
    }
    return;
  }
  bool accepted = false;
  std::exception_ptr failure;
  try {
    accepted = keyCalls().count(key);
  } catch (...) {
    failure = std::current_exception();
  }
  answerAfterKeyCheck(accepted, failure, route, request, response);
}

}  // namespace orva::api
