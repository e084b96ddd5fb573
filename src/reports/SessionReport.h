// The report a session is about to print: its template as loaded from the
// report catalogue (Cf_Reporte), its datasets' statements and date
// parameters, and the data sources that read it on the session's report
// connection.
//
// Loading follows the catalogue: the row of the template name with form tag
// 45 and its parameter names (Cf_ReporteParametro, in their order). With no
// row or no stored template the blank template is kept, so that an empty
// document is printed. A stored template that cannot be read raises
// TemplateError with a Spanish message naming the report (and the blank
// template stays loaded): a damaged template never reaches the engine.
//
// The datasets "Command", "Descargas" and "Contribuciones" receive the
// statements of the period reports. The dataset described "Main" receives the
// period: each listed parameter named FechaIni (any case, blanks trimmed)
// gets the start, every other listed parameter the end.
//
// Used by the requests of one session, on its thread.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/DateTime.h"
#include "platform/report/FunctionTable.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/Template.h"

namespace orva::session {
class TUniMainModule;
}

namespace orva::reports {

class QueryDataSource;

// The text of the blank template: one empty page.
extern const char* const kBlankTemplate;

// ArmarSQLReporte of the session: the full statement of that template's
// dataset over the session's client databases, "" for a pair without one.
// Balances leave out those expiring within ten days when the client-database
// entry where the session's list stands (its last entry after a complete
// pass) has Cli_ConsideraVencido "N"; before the list was ever opened, no
// entry decides and nothing is left out. Exits take the CTM invoices when the
// session's CTM flag is "S".
std::string ArmarSQLReporte(session::TUniMainModule& module, const std::string& NombreReporte,
                            const std::string& NombreDataset, long long TopValue);

// What a session gives to the preparation of its reports: the session values
// Empresa (company name), RFC, IMMEX and Usuario, the document's information
// and the current moment.
report::ReportRun sessionReportRun(session::TUniMainModule& module, const std::string& reportName);

class SessionReport {
 public:
  using StatementFn = std::function<std::string(const std::string& report, const std::string& dataset, long long top)>;

  // `catalogue`: where Cf_Reporte lives (the main connection); `data`: the
  // report connection the datasets read from, opened by `openData` when it
  // is not connected; `statement`: ArmarSQLReporte.
  SessionReport(db::Connection& catalogue, db::Connection& data, std::function<void()> openData, StatementFn statement);
  ~SessionReport();

  // Loads the report of that template name for the period. Throws
  // TemplateError (damaged template), ReportError (a listed parameter that the
  // Main dataset lacks) or DbError.
  void CargarParamReporteFast(const std::string& NombreReporte, const db::DateTime& FechaIni, const db::DateTime& Fecha,
                              long long TopValue);
  // LSTQry: the names of the loaded report's datasets, in its order.
  void ListarQuerysReporte();
  // Closes every dataset of the report that is still open.
  void CerrarQuerysReporte();

  // Prepares the loaded report and writes its PDF; the datasets are closed
  // afterwards, also when it fails.
  report::ReportStats exportPdf(const report::FunctionTable& functions, const report::ReportRun& run,
                                const std::string& path);

  const report::Template& loaded() const { return template_; }
  const std::string& reportName() const { return name_; }
  bool blank() const { return blank_; }
  std::vector<std::string> LSTQry;

 private:
  class Provider;
  friend class Provider;

  db::Connection& catalogue_;
  db::Connection& data_;
  std::function<void()> openData_;
  StatementFn statement_;
  report::Template template_;
  std::string name_;
  bool blank_ = true;
  std::set<QueryDataSource*> live_;  // sources of the current preparation
};

}  // namespace orva::reports
