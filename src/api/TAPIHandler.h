// The JSON API under "/api/": decides whether a request belongs to the API,
// answers preflight requests, checks the API key, routes to the five
// endpoints and turns every failure into a JSON error body.
//
// Stateless: class operations only, called concurrently from the host's
// worker threads. Every operation leases its own database connection with the
// server-wide connection settings from a pool and gives it back (its queries
// closed) whatever happens; only the open connections survive between
// requests, the calls waiting for the key counters' shared commit, and the
// keys' rows and the catalogue's answer, kept while nobody else changes the
// main database (on the embedded engine; see the key check below). The
// key check (the API's only write, the key's counter) and the endpoints use
// separate pools; the endpoints' connections only read, except
// that the procedures EXEC statements run may write.
//
// Row values become JSON as follows: NULL -> null; integers -> integer
// numbers; bit -> true/false; float, money and decimal -> numbers from their
// double value; date -> "yyyy-mm-dd"; date-time -> "yyyy-mm-dd hh:nn:ss";
// anything else -> its text without leading and trailing blanks and control
// characters.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ConnectionPool.h"
#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"

namespace orva::db {
class Query;
}  // namespace orva::db

namespace orva::api {

class TAPIHandler {
 public:
  TAPIHandler() = delete;

  // Sets `handled` and fills the whole response exactly when the lower-cased
  // path contains "/api/"; otherwise leaves both untouched. Never throws.
  static void HandleRequest(const ui::HttpRequest& request, ui::HttpResponse& response, bool& handled);

  // Paths whose answers the host may make on its network thread: ping, which
  // needs neither a key nor the database, and on the embedded engine the
  // catalogue, whose answer (kept between calls) HandleRequest leaves to the
  // thread that commits the key counters when the response can be finished
  // later. Called after the module's start (it reads the settings); throws
  // when the server module or its engine is missing.
  static std::vector<std::string> QuickPaths();

  // Endpoints (called by HandleRequest after the key check).
  static void GetPing(ui::HttpResponse& response);
  static void GetClasificaciones(ui::HttpResponse& response);
  static void GetReportes(const std::string& AClasificacion, ui::HttpResponse& response);
  static void GetReporteParametros(const std::string& AConsecutivo, ui::HttpResponse& response);
  static void EjecutarReporte(const std::string& AConsecutivo, const ui::HttpRequest& ARequestInfo,
                              ui::HttpResponse& response);

  // Piece `index` (from 0) of the path cut at "?" and split at "/", empty
  // pieces dropped; "" when there are fewer pieces.
  static std::string GetPathSegment(std::string_view path, int index);

  static void SetJSONHeaders(ui::HttpResponse& response);
  static void SetCORSHeaders(ui::HttpResponse& response);

  // True when the request carries a key that is active and not expired; then
  // the key's last access and counter are updated. The counters of concurrent
  // calls are committed together (KeyCallBatcher.h); this returns once the
  // commit holding this call's count is done. The keys' rows are read again
  // whenever another connection has committed a change to the main database
  // since the last commit, so a change an administrator makes takes effect
  // at the next call. Throws on database errors.
  static bool ValidateAPIKey(const ui::HttpRequest& request);

  // Ends the thread that commits the key counters, after the calls waiting
  // for it are answered; later key checks commit on their own thread. Called
  // once when the module shuts down, after the last request.
  static void FinishKeyChecks();

  // An open connection to the main database with the server-wide settings,
  // for the endpoints. It stops statements that run past the deployment's
  // [api] max_seconds and, on the embedded engine, reaches only the
  // installation's databases (ATTACH of another file fails with SQLSTATE
  // db::kNotPermittedSqlState). It only reads (a statement that would write
  // fails with SQLSTATE db::kReadOnlySqlState), except that with
  // `runsProcedure` the procedures an EXEC statement runs may write; on SQL
  // Server the API login's rights ([api] user) decide. Leased from the API's
  // pools until the lease goes out of scope (close its queries first). Throws
  // db::DbError when it cannot be opened.
  static db::ConnectionPool::Lease CreateAPIConnection(bool runsProcedure = false);

  // True when a stored statement begins with "EXEC " or "EXECUTE " (blanks
  // around it and case aside): it runs on a connection where its procedure
  // may write.
  static bool RunsProcedure(std::string_view statement);

  // Rows of an open query as a JSON array / its current row as an object.
  static std::string DataSetToJSONArray(db::Query& query);
  static std::string RecordToJSONObject(db::Query& query);

  // Only statements that begin with "SELECT ", "EXEC ", "EXECUTE " or "WITH "
  // and contain no data-changing or schema keyword followed by anything that
  // ends the word: white space, a comment, a quoted name, ';' (see the .cpp).
  static bool IsSQLAllowed(std::string_view statement);

  // A failure message as the 500 answer shows it: absolute paths of the
  // server replaced by "[ruta]", at most 300 characters.
  static std::string PublicErrorDetail(std::string_view message);

  // A provided stored-query parameter: its name and the request's value.
  struct ProvidedParam {
    std::string name;
    std::string value;
  };
  // Replaces every "@" + name (exact case, in order) by a bound placeholder
  // ":ApiParamN"; returns the statement and fills `bindings` with the
  // placeholder names and their values, in order.
  static std::string ReplaceParams(std::string statement, const std::vector<ProvidedParam>& params,
                                   std::vector<ProvidedParam>& bindings);
};

}  // namespace orva::api
