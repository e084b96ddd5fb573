/*
 * Builds and runs the report a session prints. ArmarSQLReporte and sessionReportRun take the
 * statement options and the session variables from the main module. SessionReport loads a template
 * and its parameter names from the catalogue connection, then fills in the dataset statements and
 * the date parameters. It hands the template to the report engine, which gets its data through
 * Provider: one TrackedSource per dataset on the data connection. Each source is listed in live_
 * while it exists, so CerrarQuerysReporte can close whatever the engine still holds.
 * CargarParamReporteFast has to run before exportPdf for a real report; until then the blank
 * template is loaded.
 */
#include "reports/SessionReport.h"

#include "platform/base/Text.h"
#include "platform/db/Query.h"
#include "platform/report/ReportError.h"
#include "reports/PeriodStatements.h"
#include "reports/QueryDataProvider.h"
#include "session/TUniMainModule.h"

namespace orva::reports {

// The constructor parses this, and so does the start of every load, so a load that finds nothing
// or fails keeps this one-page template rather than the previous report.
const char* const kBlankTemplate = R"(<report name="ReporteVacio" title="Reporte vacío"></report>)";

namespace {

// Only the title varies, taken from the report name; a caller may overwrite subject and keywords
// afterwards, as the reports screen does.
report::PdfInfo previewInfo(const std::string& title) {
  report::PdfInfo info;
  info.title = title;
  info.author = "ORVA Web";
  info.subject = "Reporte en PDF";
  info.creator = "ORVA Web";
  return info;
}

}  // namespace

// TopValue goes into the options unchanged, and the module's EnunciadoSQL is handed to
// periodStatement as a callback, so every statement piece comes from the session.
std::string ArmarSQLReporte(session::TUniMainModule& module, const std::string& NombreReporte,
                            const std::string& NombreDataset, long long TopValue) {
  PeriodStatementOptions options;
  options.top = TopValue;
  options.includeCtm = module.CTM == "S";
  db::Query& clients = module.qryCa_ClienteBD;
  // A closed or empty client-database list leaves onlyUnexpired untouched.
  if (clients.active() && clients.recordCount() > 0) {
    // EnunciadoSQL leaves the list after its last entry: that entry decides.
    if (clients.eof()) clients.last();
    options.onlyUnexpired = clients.fieldByName("Cli_ConsideraVencido").asString() == "N";
  }
  return periodStatement(NombreReporte, NombreDataset, options,
                         [&module](const std::string& s, const std::string& q, const std::string& e) {
                           return module.EnunciadoSQL(s, q, e);
                         });
}

// Company values come from the current row of qryCa_Empresa. A closed query, a query past its end
// or a missing field gives an empty string, not an error, so the report still prints with blank
// header values.
report::ReportRun sessionReportRun(session::TUniMainModule& module, const std::string& reportName) {
  report::ReportRun run;
  run.reportName = reportName;
  db::Query& company = module.qryCa_Empresa;
  const bool has = company.active() && !company.eof();
  auto field = [&](const char* name) {
    const db::Field* f = has ? company.findField(name) : nullptr;
    return f ? f->asString() : std::string();
  };
  run.variables["Empresa"] = report::Value(field("Cli_Razon"));
  run.variables["RFC"] = report::Value(field("RFC"));
  run.variables["IMMEX"] = report::Value(field("IMMEX"));
  run.variables["Usuario"] = report::Value(module.FUsuarioLogin);
  run.info = previewInfo(reportName);
  run.now = db::DateTime::now();
  return run;
}

// A data source that the session report can close while the engine holds it.
class TrackedSource : public QueryDataSource {
 public:
  // The source adds itself to the owner's set here and removes itself in the destructor, so live_
  // holds exactly the sources that still exist. The set is held by reference, so the SessionReport
  // must outlive every source the engine keeps.
  TrackedSource(std::set<QueryDataSource*>& live, db::Connection& c, const report::DatasetDef& d)
      : QueryDataSource(c, d.name, d.statement), live_(live) {
    live_.insert(this);
  }
  ~TrackedSource() override { live_.erase(this); }

 private:
  std::set<QueryDataSource*>& live_;
};

class SessionReport::Provider : public report::DataProvider {
 public:
  explicit Provider(SessionReport& owner) : owner_(owner) {}
  // The engine calls this for each dataset it opens. An empty statement is rejected before any
  // query reaches the data connection, with a message naming the dataset and the report. A dataset
  // gets one when the template stored none, or when it is one of the three period datasets and the
  // statement function is missing or returns "".
  std::unique_ptr<report::DataSource> dataSource(const report::DatasetDef& dataset) override {
    if (dataset.statement.empty())
      throw report::ReportError("El conjunto de datos \"" + dataset.name + "\" del reporte " + owner_.name_ +
                                " no tiene enunciado.");
    return std::make_unique<TrackedSource>(owner_.live_, owner_.data_, dataset);
  }

 private:
  SessionReport& owner_;
};

// The blank template is already parsed here, so loaded() and exportPdf work before any load. Both
// connections are held by reference and must outlive this object.
SessionReport::SessionReport(db::Connection& catalogue, db::Connection& data, std::function<void()> openData,
                             StatementFn statement)
    : catalogue_(catalogue),
      data_(data),
      openData_(std::move(openData)),
      statement_(std::move(statement)),
      template_(report::Template::parse(kBlankTemplate)) {}

SessionReport::~SessionReport() {
  CerrarQuerysReporte();
}

void SessionReport::CargarParamReporteFast(const std::string& NombreReporte, const db::DateTime& FechaIni,
                                           const db::DateTime& Fecha, long long TopValue) {
  // Closing, resetting the template and clearing LSTQry come first, so an exception anywhere below
  // never leaves half of the previous report loaded.
  CerrarQuerysReporte();
  template_ = report::Template::parse(kBlankTemplate);
  name_ = NombreReporte;
  blank_ = true;
  LSTQry.clear();

  db::Query report(&catalogue_);
  report.setSQL(
      "SELECT Rep_Descripcion, Rep_NombreRpt, ClR_ReporteClasif, Rep_Consecutivo, Rep_Plantilla FROM Cf_Reporte "
      "WHERE (Rep_FormaTag = 45) and Rep_NombreRpt=:Rep_NombreRpt Order by Rep_Descripcion");
  report.paramByName("Rep_NombreRpt") = db::Value(NombreReporte);
  report.open();
  // With no catalogue row, number stays 0 and stored stays empty: the parameter query still runs
  // for Rep_Consecutivo 0, and the method ends at the empty-template return.
  const bool found = !report.eof();
  const std::int64_t number = found ? report.fieldByName("Rep_Consecutivo").asInt64() : 0;
  const std::string stored = found ? report.fieldByName("Rep_Plantilla").asString() : std::string();
  report.close();

  db::Query params(&catalogue_);
  params.setSQL(
      "SELECT ReR_NombreParametro, ReR_TipoDato, ReR_TipoObjeto, ReR_ParametroEtiqueta, ReR_qryParamSQL, "
      "'' AS ReR_Valor, ReR_Consecutivo FROM Cf_ReporteParametro WHERE Rep_Consecutivo = :Rep_Consecutivo "
      "ORDER BY ReR_Orden");
  params.paramByName("Rep_Consecutivo") = db::Value(number);
  params.open();
  // Names are kept in ReR_Orden order; only the Main dataset uses them.
  std::vector<std::string> names;
  for (; !params.eof(); params.next()) names.push_back(params.fieldByName("ReR_NombreParametro").asString());
  params.close();

  if (stored.empty()) return;  // the blank template prints an empty document

  try {
    // template_ is replaced only when parsing succeeds, so after a TemplateError the blank
    // template remains; the rethrown message puts the report name before the parser's text.
    template_ = report::Template::parse(stored);
  } catch (const report::TemplateError& e) {
    throw report::TemplateError("El reporte " + NombreReporte + " no se puede generar: " + e.what());
  }
  blank_ = false;

  // The data connection is opened only for a real template and only when it is disconnected;
  // without openData_ the connection is left as it is.
  if (!data_.connected() && openData_) openData_();
  ListarQuerysReporte();
  // LSTQry is rebuilt from the new template, so the loop follows the template's dataset order; a
  // name that dataset() does not find is skipped.
  for (const std::string& name : LSTQry) {
    report::DatasetDef* dataset = template_.dataset(name);
    if (dataset == nullptr) continue;
    if (name == "Command" || name == "Descargas" || name == "Contribuciones")
      dataset->statement = statement_ ? statement_(NombreReporte, name, TopValue) : std::string();
    // Only a dataset described exactly "Main" that declares parameters gets the period. Example:
    // listed " fechaini" and "Fecha " become FECHAINI and FECHA; FECHAINI gets FechaIni and FECHA
    // gets Fecha. Only spaces are trimmed. A listed name the dataset lacks stops the load with
    // ReportError; by then blank_ is false and earlier datasets already carry their statements.
    if (!dataset->parameters.empty() && dataset->description == "Main") {
      for (const std::string& listed : names) {
        const std::string upper = text::toUpper(text::trim(listed, " "));
        report::ParameterDef* param = dataset->parameter(upper);
        if (param == nullptr)
          throw report::ReportError("El reporte " + NombreReporte + " no tiene el parámetro " + upper +
                                    " en su conjunto de datos principal.");
        param->value = report::Value(upper == "FECHAINI" ? FechaIni : Fecha);
      }
    }
  }
}

// The list is cleared first, so repeated calls never duplicate names.
void SessionReport::ListarQuerysReporte() {
  LSTQry.clear();
  for (const report::DatasetDef& d : template_.datasets) LSTQry.push_back(d.name);
}

// The set itself is not changed; an entry leaves it only in its source's destructor.
void SessionReport::CerrarQuerysReporte() {
  for (QueryDataSource* source : live_) source->close();
}

report::ReportStats SessionReport::exportPdf(const report::FunctionTable& functions, const report::ReportRun& run,
                                             const std::string& path) {
  // closeAfter is declared before provider, so it is destroyed after provider and after the engine
  // temporary; its destructor closes the datasets on a normal return and on an exception alike.
  struct CloseAfter {
    SessionReport& r;
    ~CloseAfter() { r.CerrarQuerysReporte(); }
  } closeAfter{*this};
  Provider provider(*this);
  // Each call builds a new engine from the given function table.
  return report::ReportEngine(functions).exportPdf(template_, provider, run, path);
}

}  // namespace orva::reports
