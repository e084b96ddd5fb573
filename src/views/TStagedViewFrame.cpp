#include "views/TStagedViewFrame.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/export/GridExport.h"
#include "platform/export/PartFileWriter.h"
#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/Session.h"
#include "platform/ui/WebApplication.h"
#include "session/FileProvenance.h"
#include "session/TUniMainModule.h"
#include "session/WorkMeter.h"
#include "views/GridExporter.h"
#include "views/StagedViewScripts.h"

namespace orva::views {
namespace {

using scripts::kHideBox;
using scripts::kUnmask;

std::string twoDigits(int v) {
  char b[16];  // room for any int
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// "dd/mm/yyyy hh:nn:ss am/pm".
std::string fechaHora(const db::DateTime& t) {
  int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  return twoDigits(t.day) + "/" + twoDigits(t.month) + "/" + std::to_string(t.year) + " " + twoDigits(h12) + ":" +
         twoDigits(t.minute) + ":" + twoDigits(t.second) + (t.hour < 12 ? " am" : " pm");
}

}  // namespace

bool contains(const std::vector<std::string>& list, const std::string& field) {
  return std::find(list.begin(), list.end(), field) != list.end();
}

// "[" + text + "]", a "]" doubled.
std::string bracketed(const std::string& text) {
  std::string out = "[";
  for (char c : text) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "]";
}

// The column as its index holds it on the embedded engine: the text, or the
// text of the number (what LIKE compares on a numeric column).
std::string indexedExpression(const StagedFilterColumn& c) {
  return c.numeric ? "CAST(" + c.field + " AS VARCHAR(40))" : c.field;
}

// The keys of an index comparing without regard to case (NOCASE folds ASCII
// letters only) that hold exactly the texts starting with `value`, as the
// filter's LIKE reads it: [lower(value), upper) with upper the lowered text
// with its last character raised by one. Only for printable ASCII, and not
// when raising the last character gives an upper-case letter (which NOCASE
// would read as lower case) or leaves ASCII.
std::optional<std::pair<std::string, std::string>> prefixRange(const std::string& value) {
  if (value.empty()) return std::nullopt;
  std::string low;
  for (char c : value) {
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    low += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  std::string high = low;
  const char last = static_cast<char>(high.back() + 1);
  if (last > 0x7E || (last >= 'A' && last <= 'Z')) return std::nullopt;
  high.back() = last;
  return std::make_pair(low, high);
}

// The keyset page statement (TStagedViewFrame::keysetStatement); `byIndex`:
// the key bound is written so that the engine cannot read it as a range of
// keys, and takes the keys from the filter's index instead of reading the
// table in key order until enough rows pass (which, for a filter that keeps
// few rows, reads most of the table).
std::string keyset(const std::string& table, const std::vector<std::string>& columns, const std::string& conditions,
                   bool forward, const std::map<std::string, std::string>& expressions, bool byIndex) {
  std::string list;
  for (const auto& c : columns) {
    auto e = expressions.find(c);
    list += e == expressions.end() ? "T." + c + ", " : e->second + " AS " + c + ", ";
  }
  // The keys first (an index holds them), numbered, then the page's rows by
  // key.
  return "WITH K AS (SELECT TOP (:Rows) Consecutivo FROM " + table + " WHERE " + (byIndex ? "+" : "") + "Consecutivo " +
         (forward ? "> :After" : "< :Before") + " " + conditions + " ORDER BY Consecutivo" + (forward ? "" : " DESC") +
         "), N AS (SELECT ROW_NUMBER() OVER (ORDER BY Consecutivo) AS Pos, Consecutivo FROM K) SELECT CAST(N.Pos + "
         ":Skipped AS BIGINT) AS RowNum, " +
         list + "T.Consecutivo FROM N JOIN " + table + " T ON T.Consecutivo = N.Consecutivo ORDER BY N.Consecutivo";
}

// Above this share of the scratch table a filter's pages are read in key
// order, testing each row (1000 rows come after at most 16,000 read); below
// it they are found through the filter's index.
constexpr std::int64_t kScanShare = 16;

std::int64_t StagedPaging::pages(std::int64_t rows) {
  return rows > 0 ? (rows + kPageRows - 1) / kPageRows : 0;
}

std::string StagedPaging::label(std::int64_t page, std::int64_t pages, std::int64_t rows) {
  return "Página " + std::to_string(pages > 0 ? page : 0) + " de " + std::to_string(pages) +
         "  |  Registros: " + std::to_string(rows);
}

std::string StagedPaging::pageOf(std::int64_t page, std::int64_t pages) {
  return "página " + std::to_string(pages > 0 ? page : 0) + " de " + std::to_string(pages);
}

std::string TStagedViewFrame::scratchTable(const std::string& prefix, const std::string& login) {
  std::string out = "dbo.[";
  for (char c : prefix + login) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "]";
}

std::string TStagedViewFrame::pageStatement(const std::string& table, const std::vector<std::string>& columns,
                                            const std::string& conditions,
                                            const std::map<std::string, std::string>& expressions) {
  std::string list;
  for (const auto& c : columns) {
    auto e = expressions.find(c);
    list += e == expressions.end() ? c + ", " : e->second + " AS " + c + ", ";
  }
  if (conditions.empty())
    return "SELECT CAST(Consecutivo AS BIGINT) AS RowNum, " + list + "Consecutivo FROM " + table +
           " WITH (NOLOCK) WHERE Consecutivo >= :StartRow AND Consecutivo <= :EndRow ORDER BY Consecutivo";
  // Only the keys of the filtered rows are numbered; the page's 1000 rows are
  // then read by key. Numbering whole rows made the engine carry every
  // column of every filtered row through the numbering.
  return "WITH Paged AS (SELECT ROW_NUMBER() OVER (ORDER BY Consecutivo) AS RowNum, Consecutivo FROM " + table +
         " WHERE 1=1 " + conditions + ") SELECT P.RowNum, " + list + "T.Consecutivo FROM Paged P JOIN " + table +
         " T ON T.Consecutivo = P.Consecutivo WHERE P.RowNum BETWEEN :StartRow AND :EndRow ORDER BY P.RowNum";
}

std::string TStagedViewFrame::keysetStatement(const std::string& table, const std::vector<std::string>& columns,
                                              const std::string& conditions, bool forward,
                                              const std::map<std::string, std::string>& expressions) {
  return keyset(table, columns, conditions, forward, expressions, false);
}

std::vector<std::string> TStagedViewFrame::indexStatements(const std::string& table, const std::string& tableName,
                                                           const std::vector<StagedFilterColumn>& columns,
                                                           bool embedded) {
  std::vector<std::string> out;
  for (const StagedFilterColumn& c : columns) {
    // On the server a LIKE on a number converts every row: no index of the
    // column serves it.
    if (c.numeric && !embedded) continue;
    std::string key = c.field;
    if (embedded) key = indexedExpression(c) + " COLLATE NOCASE" + (c.numeric ? ", " + c.field : std::string());
    out.push_back("CREATE INDEX " + bracketed("IX_" + tableName + "_" + c.field) + " ON " + table + " (" + key + ")");
  }
  return out;
}

StagedFilter TStagedViewFrame::filterOf(const std::vector<ui::GridColumn>& columns,
                                        const std::function<std::string(const std::string&)>& valueOf,
                                        const std::vector<std::string>& containsColumns,
                                        const std::vector<std::string>& dateColumns,
                                        const std::vector<StagedFilterColumn>& indexed) {
  const std::string kBase = " WHERE 1=1 ";
  FilterStatement like = DataViewGrid::filterStatement("", "1=1", columns, valueOf, containsColumns, dateColumns);
  StagedFilter out;
  out.like = like.sql.substr(kBase.size());
  out.likeParams = like.params;
  // The same conditions, a column with its index and a plain ASCII text as
  // the index's range.
  std::vector<ui::GridColumn> rest;
  for (const ui::GridColumn& column : columns) {
    auto index = std::find_if(indexed.begin(), indexed.end(),
                              [&](const StagedFilterColumn& c) { return c.field == column.field; });
    std::optional<std::pair<std::string, std::string>> range;
    if (index != indexed.end() && !column.filter.empty() && !contains(containsColumns, column.field) &&
        !contains(dateColumns, column.field))
      range = prefixRange(valueOf(column.field));
    if (!range) {
      rest.push_back(column);
      continue;
    }
    const std::string n = std::to_string(out.seekParams.size() / 2 + 1);
    const std::string e = indexedExpression(*index);
    out.seek += " AND " + e + " >= :Desde" + n + " COLLATE NOCASE AND " + e + " < :Hasta" + n + " COLLATE NOCASE";
    out.seekParams.emplace_back("Desde" + n, range->first);
    out.seekParams.emplace_back("Hasta" + n, range->second);
    out.usesIndex = true;
    out.rangeField = column.field;
    out.rangeLow = range->first;
    out.rangeHigh = range->second;
  }
  FilterStatement others = DataViewGrid::filterStatement("", "1=1", rest, valueOf, containsColumns, dateColumns);
  const std::string otherConditions = others.sql.substr(kBase.size());
  if (out.seekParams.size() != 2 || !otherConditions.empty()) out.rangeField.clear();  // not one range alone
  out.seek += otherConditions;
  out.seekParams.insert(out.seekParams.end(), others.params.begin(), others.params.end());
  return out;
}

std::string StagedValueCounts::statement(const std::string& table, const StagedFilterColumn& column) {
  // Grouped as the column's index orders its keys, so that the engine reads
  // the index once and sorts nothing.
  const std::string e = indexedExpression(column) + " COLLATE NOCASE";
  return "SELECT TOP (:Limite) " + e + " AS Valor, COUNT(*) AS Cuenta FROM " + table + " GROUP BY " + e;
}

std::optional<StagedValueCounts> StagedValueCounts::read(db::Connection* connection, const std::string& table,
                                                         const StagedFilterColumn& column) {
  db::Query q(connection);
  q.setSQL(statement(table, column));
  q.paramByName("Limite").setAsInteger(kMaxValues + 1);
  q.fetchOptions().mode = db::FetchMode::Forward;
  q.fetchOptions().rowsetSize = 1024;
  q.open();
  StagedValueCounts out;
  int values = 0;
  for (; !q.eof(); q.next()) {
    if (++values > kMaxValues) return std::nullopt;
    const db::Value v = q.fieldByName("Valor").value();
    if (v.kind() == db::Value::Kind::Null) continue;  // no filter text selects NULL
    // Text only: a value the engine kept as a number compares otherwise.
    if (v.kind() != db::Value::Kind::Text) return std::nullopt;
    std::string folded = v.text();
    for (char& ch : folded)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    out.values_.emplace_back(std::move(folded), q.fieldByName("Cuenta").asInt64());
  }
  // Values equal without regard to case form one group already; sorted and
  // merged here all the same, so that the sums never depend on the engine's
  // order.
  std::sort(out.values_.begin(), out.values_.end());
  std::vector<std::pair<std::string, std::int64_t>> merged;
  for (auto& v : out.values_) {
    if (!merged.empty() && merged.back().first == v.first)
      merged.back().second += v.second;
    else
      merged.push_back(std::move(v));
  }
  out.values_ = std::move(merged);
  return out;
}

std::optional<std::int64_t> StagedValueCounts::rows(const std::string& low, const std::string& high) const {
  // The values were read without their trailing blanks: a start ending in a
  // blank is counted by the index.
  if (low.empty() || low.back() == ' ') return std::nullopt;
  // std::string compares bytes as unsigned, as the index's collation does
  // once ASCII letters are folded.
  auto it =
      std::lower_bound(values_.begin(), values_.end(), low,
                       [](const std::pair<std::string, std::int64_t>& v, const std::string& k) { return v.first < k; });
  std::int64_t total = 0;
  for (; it != values_.end() && it->first < high; ++it) total += it->second;
  return total;
}

TStagedViewFrame::TStagedViewFrame(ui::Control* parent, std::string name, StagedViewParams params,
                                   std::vector<ViewColumn> columns, const std::string& gridName)
    : TDataViewFrame(parent, std::move(name), {params.hint, "", true, true}),
      params_(std::move(params)),
      area_(addGridArea(this, gridName, "", std::move(columns), "Cargando informacion...")),
      page_(&module().aCnnITMain),
      export_(&module().aCnnITMain) {
  area_.grid->setPaging(false, StagedPaging::kPageRows);
  area_.grid->setRowSource(&rows_);
  btnAnterior = area_.panel->add<ui::Button>("btnAnterior");
  btnAnterior->setBounds(540, 7, 110, 28);
  btnAnterior->setCaption("Pág. Anterior");
  btnAnterior->setEnabled(false);
  btnSiguiente = area_.panel->add<ui::Button>("btnSiguiente");
  btnSiguiente->setBounds(656, 7, 110, 28);
  btnSiguiente->setCaption("Pág. Siguiente");
  btnSiguiente->setEnabled(false);
  lblPagina = area_.panel->add<ui::Label>("lblPagina");
  lblPagina->setBounds(780, 13, 360, 20);
  lblPagina->setCaption("Paginas:");
  tmrExportar = add<ui::Timer>("tmrExportar");
  tmrExportar->setEnabled(false);

  btnCargarInfo->OnClick = [this] { btnCargarInfoClick(); };
  UniTimer1->OnTimer = [this] { UniTimer1Timer(); };
  btnAnterior->OnClick = [this] { btnAnteriorClick(); };
  btnSiguiente->OnClick = [this] { btnSiguienteClick(); };
  tmrExportar->OnTimer = [this] { tmrExportarTimer(); };
  area_.grid->OnColumnFilter = [this] { gridColumnFilter(); };
  area_.grid->OnClearFilters = [this] { gridClearFilters(); };
  area_.grid->OnColumnSort = [this](const std::string& field, bool ascending) {
    if (!page_.active()) return;
    module().SortColumn(page_, field, ascending);
    area_.grid->refresh();
  };
  area_.btnExcel->OnClick = [this] { exportPage(GridExportKind::Xlsx); };
  area_.btnCSV->OnClick = [this] { exportPage(GridExportKind::Csv); };
  area_.btnReporte->OnClick = [this] { btnExportarReporteClick(); };

  for (const ui::GridColumn& c : area_.grid->columns())
    if (c.filter == "text" && !contains(params_.containsColumns, c.field) && !contains(params_.dateColumns, c.field))
      filterColumns_.push_back({c.field, c.displayFormat == kNumberFormat || c.align == "right"});

  const db::DateTime now = db::DateTime::now();
  frameCreate(monthsBefore(db::DateTime::fromDate(now.year, now.month, now.day), params_.defaultMonthsBack));
}

TStagedViewFrame::~TStagedViewFrame() {
  area_.grid->setRowSource(nullptr);
  page_.close();
  export_.close();
}

CompanyNames TStagedViewFrame::company() {
  db::Query& e = module().qryCa_Empresa;
  CompanyNames c;
  if (!e.active() || e.eof()) return c;
  c.Cli_Corto = e.fieldByName("Cli_Corto").asString();
  c.Cli_Razon = e.fieldByName("Cli_Razon").asString();
  c.RFC = e.fieldByName("RFC").asString();
  c.IMMEX = e.fieldByName("IMMEX").asString();
  return c;
}

std::string TStagedViewFrame::table() const {
  session::TUniMainModule& m = module();
  return scratchTable(params_.tablePrefix, m.qryCa_UsuarioLogin.fieldByName("Usu_Login").asString());
}

void TStagedViewFrame::btnCargarInfoClick() {
  if (!startDateAllowed()) return;
  session().confirm(
      "¿Deseas proceder con el cargado de información? Tenga en cuenta que, si el periodo seleccionado es muy "
      "extenso o la base de datos es muy grande, este proceso podría tardar un tiempo considerable.",
      [this](bool yes) {
        if (yes) confirmed();
      });
}

void TStagedViewFrame::confirmed() {
  session::TUniMainModule& m = module();
  db::Query& user = m.qryCa_UsuarioLogin;
  if (user.active() && !user.eof() && user.fieldByName("Usu_AvisoEntradaWEB").asString() == "S")
    m.WriteToLog("El usuario de " + user.fieldByName("Usu_Login").asString() + params_.logText + periodText());
  btnCargarInfo->setEnabled(false);
  FechaHora = fechaHora(db::DateTime::now());
  session().addScript(scripts::processingBox(FechaHora));
  if (!UniTimer1->enabled()) {
    UniTimer1->setInterval(100);
    UniTimer1->setEnabled(true);
  }
}

void TStagedViewFrame::closeBoxes() {
  session().addScript(kUnmask);
  session().addScript(kHideBox);
}

void TStagedViewFrame::cargar() {
  session::TUniMainModule& m = module();
  // The previous load's page goes first: a failing load leaves nothing that
  // looks loaded.
  page_.close();
  area_.grid->setRowRange(0, -1);
  area_.grid->refresh();
  FPaginaActual = FTotalPaginas = FTotalReg = 0;
  btnAnterior->setEnabled(false);
  btnSiguiente->setEnabled(false);
  lblPagina->setCaption("Paginas:");
  const std::string login = m.qryCa_UsuarioLogin.fieldByName("Usu_Login").asString();
  if (m.qryCa_ClienteBD.active())
    m.qryCa_ClienteBD.refresh();
  else
    m.qryCa_ClienteBD.open();
  if (!m.qryNombreBD.active()) m.qryNombreBD.open();

  db::Query& q = m.FDQuery;
  q.close();
  stage("Ejecutando el procedimiento de preparación");
  q.setSQL("EXEC " + params_.prepareProcedure + " :Login");
  q.paramByName("Login").setAsString(login);
  q.execSQL();

  std::vector<std::string> databases;
  if (m.qryCa_ClienteBD.eof() && m.qryCa_ClienteBD.bof()) {
    databases.push_back(m.FDataBase);
  } else {
    for (m.qryCa_ClienteBD.first(); !m.qryCa_ClienteBD.eof(); m.qryCa_ClienteBD.next()) {
      const std::string name = m.qryCa_ClienteBD.fieldByName("Cli_NombreBD").asString();
      for (m.qryNombreBD.first(); !m.qryNombreBD.eof(); m.qryNombreBD.next())
        if (text::iequals(m.qryNombreBD.fieldByName("database_name").asString(), name)) {
          databases.push_back(name);
          break;
        }
    }
  }
  std::string call = "EXEC " + params_.fillProcedure + " :Login, :Ini, :Fin, :BD";
  for (std::size_t i = 0; i < params_.fillExtraArgs.size(); ++i) call += ", :Extra" + std::to_string(i + 1);
  std::size_t done = 0;
  for (const std::string& database : databases) {
    stage("Ejecutando el procedimiento de llenado: base de datos " + std::to_string(++done) + " de " +
          std::to_string(databases.size()) + " (" + database + ")");
    if (done == 1 && work_) work_->testPause();
    q.close();
    q.setSQL(call);
    q.paramByName("Login").setAsString(login);
    q.paramByName("Ini").setAsString(fechaIni().toYmd());
    q.paramByName("Fin").setAsString(fechaFin().toYmd());
    q.paramByName("BD").setAsString(database);
    for (std::size_t i = 0; i < params_.fillExtraArgs.size(); ++i)
      q.paramByName("Extra" + std::to_string(i + 1)).setValue(params_.fillExtraArgs[i]);
    q.execSQL();
  }

  indexed_.clear();  // the procedures made the table anew
  tried_.clear();
  valueCounts_.clear();

  // The row total from the table's statistics (its name bound).
  stage("Contando los registros");
  db::Query c(&m.aCnnITMain);
  c.setSQL(
      "SELECT SUM(p.rows) AS Cuenta FROM sys.partitions p WHERE p.object_id = OBJECT_ID(:Tabla) AND p.index_id < 2");
  c.paramByName("Tabla").setAsString(table());
  c.open();
  FTotalReg = c.eof() || c.fieldByName("Cuenta").isNull() ? 0 : c.fieldByName("Cuenta").asInt64();
  c.close();
  FTotalPaginas = StagedPaging::pages(FTotalReg);
  scratchRows_ = FTotalReg;
  FExtraWhere.clear();
  filterParams_.clear();
  filter_ = {};
  keysPage_ = 0;
  area_.grid->clearFilterEditors();
  if (FTotalReg <= 0) {
    session().addScript(kHideBox);
    session().addScript(kUnmask);
    page_.close();
    area_.grid->refresh();
    FPaginaActual = 0;
    btnAnterior->setEnabled(false);
    btnSiguiente->setEnabled(false);
    lblPagina->setCaption("Sin datos");
    session().addScript(scripts::kNoRowsToast);
    FMostrarTiempo = false;
    return;
  }
  FPaginaActual = 0;
  stage("Cargando la primera página");
  loadPage(1);
}

void TStagedViewFrame::stage(std::string text) {
  if (!work_) return;
  work_->checkpoint();  // a stopped load goes no further
  work_->stage(std::move(text));
}

void TStagedViewFrame::UniTimer1Timer() {
  UniTimer1->setEnabled(false);
  start_ = std::chrono::steady_clock::now();
  FMostrarTiempo = true;
  session::SessionWork work(session(), module(), "Carga de información", "Iniciando la carga");
  session::WorkMeter meter("staged_load");
  work_ = &work;
  try {
    cargar();
  } catch (const std::exception& e) {
    closeBoxes();
    if (work.stopped() != ui::WorkStop::None) {
      // Nothing of the stopped load stays: the screen is as before any load.
      page_.close();
      rows_.setQuery(nullptr);
      area_.grid->refresh();
      FPaginaActual = FTotalPaginas = FTotalReg = 0;
      FExtraWhere.clear();
      filterParams_.clear();
      filter_ = {};
      keysPage_ = 0;
      btnAnterior->setEnabled(false);
      btnSiguiente->setEnabled(false);
      lblPagina->setCaption("Paginas:");
      session().showMessage(ui::htmlEscape(
          work.stopMessage("Carga cancelada por el usuario.", "La carga",
                           "Elija un periodo más corto o intente de nuevo cuando el servidor esté menos ocupado.")));
    } else {
      session().showMessage("Error: " + ui::htmlEscape(ui::reportFailure(e)));
    }
    FMostrarTiempo = false;
  }
  work_ = nullptr;
  session().addScript(scripts::kFinalCleanup);
  btnCargarInfo->setEnabled(true);
}

bool TStagedViewFrame::embedded() const {
  return module().aCnnITMain.engineKind() == db::EngineKind::Sqlite;
}

void TStagedViewFrame::indexFilteredColumns() {
  std::vector<StagedFilterColumn> missing;
  for (const StagedFilterColumn& c : filterColumns_)
    if (!area_.grid->filterValue(c.field).empty() && !tried_.count(c.field)) missing.push_back(c);
  if (missing.empty()) return;
  session::TUniMainModule& m = module();
  const std::string name = params_.tablePrefix + m.qryCa_UsuarioLogin.fieldByName("Usu_Login").asString();
  for (const std::string& sql : indexStatements(table(), name, missing, embedded())) {
    try {
      m.aCnnITMain.execSQL(sql);
    } catch (const db::DbError&) {
      // A connection that may not index the table (rights on a server)
      // filters as before, reading the whole table: the indexes change no
      // row, only the time. Each column is tried once per load.
      for (const StagedFilterColumn& c : missing) tried_.insert(c.field);
      return;
    }
  }
  for (const StagedFilterColumn& c : missing) {
    tried_.insert(c.field);
    indexed_.insert(c.field);
    if (!embedded()) continue;  // the server's indexes compare otherwise
    // The rows per value, read from the new index while its pages are
    // fresh in the cache.
    try {
      if (std::optional<StagedValueCounts> counts = StagedValueCounts::read(&m.aCnnITMain, table(), c))
        valueCounts_.emplace(c.field, std::move(*counts));
    } catch (const db::DbError&) {
      // Without them the filter's count reads the index.
    }
  }
}

void TStagedViewFrame::preparePage(std::int64_t n, std::int64_t startRow, std::int64_t endRow) {
  page_.close();
  if (FExtraWhere.empty()) {
    // Unfiltered: the key range.
    page_.setSQL(pageStatement(table(), params_.rowColumns, "", params_.columnExpressions));
    page_.paramByName("StartRow").setAsInteger(startRow);
    page_.paramByName("EndRow").setAsInteger(endRow);
    return;
  }
  // Filtered: from the keys of the page shown when the page asked for is its
  // neighbour, from either end for the first and the last page, otherwise by
  // row number.
  const bool next = n == 1 || (keysPage_ > 0 && keysPage_ == FPaginaActual && n == keysPage_ + 1);
  const bool previous = n == FTotalPaginas || (keysPage_ > 0 && keysPage_ == FPaginaActual && n == keysPage_ - 1);
  if (!next && !previous) {
    page_.setSQL(pageStatement(table(), params_.rowColumns, FExtraWhere, params_.columnExpressions));
    for (const auto& [name, value] : filterParams_) page_.paramByName(name).setAsString(value);
    page_.paramByName("StartRow").setAsInteger(startRow);
    page_.paramByName("EndRow").setAsInteger(endRow);
    return;
  }
  // A filter that keeps a small share of the table finds its keys through
  // its index; a broad one reads the table in key order, testing each row.
  const bool seek = filter_.usesIndex && FTotalReg * kScanShare <= scratchRows_;
  page_.setSQL(
      keyset(table(), params_.rowColumns, seek ? filter_.seek : FExtraWhere, next, params_.columnExpressions, seek));
  for (const auto& [name, value] : seek ? filter_.seekParams : filterParams_)
    page_.paramByName(name).setAsString(value);
  page_.paramByName("Skipped").setAsInteger(startRow - 1);
  page_.paramByName("Rows").setAsInteger(std::min<std::int64_t>(endRow, FTotalReg) - startRow + 1);
  if (next)
    page_.paramByName("After").setAsInteger(n == 1 ? std::numeric_limits<std::int64_t>::min() : lastKey_);
  else
    page_.paramByName("Before").setAsInteger(n == FTotalPaginas ? std::numeric_limits<std::int64_t>::max() : firstKey_);
}

void TStagedViewFrame::loadPage(std::int64_t n) {
  if (n < 1 || (FTotalPaginas > 0 && n > FTotalPaginas)) return;
  const std::int64_t startRow = (n - 1) * StagedPaging::kPageRows + 1;
  const std::int64_t endRow = n * StagedPaging::kPageRows;
  preparePage(n, startRow, endRow);
  keysPage_ = 0;  // until the page is read
  try {
    DataViewGrid::openForGrid(page_);  // a page counts against the session's rows
  } catch (const std::exception& e) {
    closeBoxes();
    area_.grid->refresh();
    // A stopped load says so once, in the load's own words.
    if (!work_ || work_->stopped() == ui::WorkStop::None)
      session().showMessage("Error: " + ui::htmlEscape(ui::reportFailure(e)));
    FMostrarTiempo = false;
    throw;
  }
  if (!FExtraWhere.empty() && !page_.eof()) {
    // The keys the neighbouring filtered pages start from (unfiltered pages
    // are key ranges and need none).
    page_.first();
    firstKey_ = page_.fieldByName("Consecutivo").asInt64();
    page_.last();
    lastKey_ = page_.fieldByName("Consecutivo").asInt64();
    page_.first();
    keysPage_ = n;
  }
  rows_.setQuery(&page_);
  area_.grid->setRowRange(startRow - 1, FTotalReg);
  area_.grid->refresh();
  FPaginaActual = n;
  lblPagina->setCaption(StagedPaging::label(n, FTotalPaginas, FTotalReg));
  // A filter that keeps no rows has no page to go to in either direction.
  btnAnterior->setEnabled(FPaginaActual > 1);
  btnSiguiente->setEnabled(FPaginaActual < FTotalPaginas);
  if (FMostrarTiempo && n == 1) {
    FMostrarTiempo = false;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
    const std::string t = twoDigits(static_cast<int>(secs / 3600)) + ":" + twoDigits(static_cast<int>(secs / 60 % 60)) +
                          ":" + twoDigits(static_cast<int>(secs % 60));
    session().addScript(scripts::loadTimeNotice(area_.grid->JSName(), t));
  } else {
    session().addScript(kUnmask);
    session().addScript(scripts::kHideMessage);
  }
}

void TStagedViewFrame::exportPage(GridExportKind kind) {
  if (!page_.active()) return;
  // The grid exports write only the page shown: its name, its title line and
  // a notice say which page, so that nobody takes it for the whole table.
  const std::string page = StagedPaging::pageOf(FPaginaActual, FTotalPaginas);
  exportGrid(*area_.grid, page_, kind, params_.exportBaseName + " " + page,
             params_.exportTitle(company()) + ", " + page, {{"Periodo", periodText()}, {"Carga", FechaHora}});
  const std::int64_t first = (FPaginaActual - 1) * StagedPaging::kPageRows;
  const std::int64_t rows = page_.recordCount();
  session().toast("Se exportó solo la " + page +
                  (rows > 0 ? " (registros " + std::to_string(first + 1) + " a " + std::to_string(first + rows) +
                                  " de " + std::to_string(FTotalReg) + ")"
                            : std::string(" (sin registros)")) +
                  ". Para exportar todos los registros use \"Exportar Todo a REPORTE\".");
}

void TStagedViewFrame::btnAnteriorClick() {
  if (FPaginaActual > 1) loadPage(FPaginaActual - 1);
}

void TStagedViewFrame::btnSiguienteClick() {
  if (FPaginaActual < FTotalPaginas) loadPage(FPaginaActual + 1);
}

void TStagedViewFrame::applyFilter(StagedFilter filter) {
  // Counted first: when the count fails the page, its filter and its label
  // stay as they were. One index range alone on a column of few values is
  // counted from that column's rows per value.
  std::int64_t total = 0;
  auto counts = filter.rangeField.empty() ? valueCounts_.end() : valueCounts_.find(filter.rangeField);
  std::optional<std::int64_t> counted;
  if (counts != valueCounts_.end()) counted = counts->second.rows(filter.rangeLow, filter.rangeHigh);
  if (counted) {
    total = *counted;
  } else {
    db::Query c(&module().aCnnITMain);
    c.setSQL("SELECT COUNT(*) AS Cuenta FROM " + table() + " WHERE 1=1 " + filter.seek);
    for (const auto& [name, value] : filter.seekParams) c.paramByName(name).setAsString(value);
    c.open();
    total = c.eof() || c.fieldByName("Cuenta").isNull() ? 0 : c.fieldByName("Cuenta").asInt64();
    c.close();
  }
  FExtraWhere = filter.like;
  filterParams_ = filter.likeParams;
  filter_ = std::move(filter);
  FTotalReg = total;
  if (FExtraWhere.empty()) scratchRows_ = total;
  FTotalPaginas = StagedPaging::pages(FTotalReg);
  loadPage(1);
}

void TStagedViewFrame::gridColumnFilter() {
  if (!page_.active()) return;
  indexFilteredColumns();
  std::vector<StagedFilterColumn> ranges;  // columns whose index compares as the filter
  if (embedded())
    for (const StagedFilterColumn& c : filterColumns_)
      if (indexed_.count(c.field)) ranges.push_back(c);
  applyFilter(filterOf(
      area_.grid->columns(), [this](const std::string& f) { return area_.grid->filterValue(f); },
      params_.containsColumns, params_.dateColumns, ranges));
}

void TStagedViewFrame::gridClearFilters() {
  if (!page_.active()) return;
  applyFilter({});
}

void TStagedViewFrame::btnExportarReporteClick() {
  if (!page_.active()) {
    session().showMessage("Deberá cargar información antes de exportar.");
    return;
  }
  session().addScript(scripts::setDisabled(area_.btnReporte->JSName(), true));
  area_.btnReporte->setEnabled(false);
  session().addScript(params_.progressBox);
  tmrExportar->setInterval(50);
  tmrExportar->setEnabled(true);
}

void TStagedViewFrame::tmrExportarTimer() {
  tmrExportar->setEnabled(false);
  exportParts();
}

void TStagedViewFrame::exportParts() {
  session::WorkMeter meter("export");
  const db::DateTime now = db::DateTime::now();
  const std::string stamp = std::to_string(now.year) + twoDigits(now.month) + twoDigits(now.day) + "_" +
                            twoDigits(now.hour) + twoDigits(now.minute) + twoDigits(now.second);
  const std::string base = safeFileName(params_.reportFilePrefix + company().Cli_Corto + stamp);
  const std::string title = params_.reportTitle ? params_.reportTitle(company()) : params_.exportTitle(company());
  // Whatever the outcome, the progress box closes and the button comes back;
  // a failure then reaches the framework's error box, and offers no file.
  struct Closing {
    TStagedViewFrame& frame;
    ~Closing() {
      try {
        frame.session().addScript(kHideBox);
        frame.session().addScript(scripts::setDisabled(frame.area_.btnReporte->JSName(), false));
        frame.area_.btnReporte->setEnabled(true);
      } catch (const std::exception&) {
        // Out of memory while queueing two scripts: the export's own outcome
        // is what the answer carries.
      }
    }
  } closing{*this};
  const std::vector<exports::PartFileWriter::Part> parts = writeParts(base, title);
  if (parts.empty()) {
    session().addScript(scripts::kExportNoData);
    return;
  }
  recordPartOrigins(parts, title);
  offerParts(parts);
}

// The filtered table in batches by key, each batch read forward-only; the
// parts appear under their names only once all are written (none for no rows).
std::vector<exports::PartFileWriter::Part> TStagedViewFrame::writeParts(const std::string& base,
                                                                        const std::string& title) {
  ui::Session& s = session();
  try {
    // No part exists under its name before commit(): a failure on the way
    // (a full disk, a failed statement) leaves nothing in the cache folder.
    exports::PartFileWriter writer(s.cacheFolder(), base, {title, params_.reportHeader}, params_.reportPartRows,
                                   s.cacheWriteFault());
    std::int64_t last = 0;
    for (;;) {
      export_.close();
      export_.setSQL(params_.reportStatement(table(), FExtraWhere));
      for (const auto& [name, value] : filterParams_) export_.paramByName(name).setAsString(value);
      export_.paramByName("ps").setAsInteger(params_.exportBatchRows);
      export_.paramByName("last").setAsInteger(last);
      export_.fetchOptions().mode = db::FetchMode::Forward;  // each row set replaces the last
      export_.fetchOptions().rowsetSize = params_.exportRowsetSize;
      export_.open();
      if (export_.eof()) break;
      std::vector<db::Field*> fields;
      for (const auto& c : params_.exportColumns.empty() ? params_.rowColumns : params_.exportColumns)
        fields.push_back(&export_.fieldByName(c));
      db::Field* key = &export_.fieldByName("Consecutivo");
      for (; !export_.eof(); export_.next()) {
        for (const db::Field* f : fields) {
          if (f->isNull()) {
            writer.field({});
          } else if (f->dataType() == db::FieldType::String || f->dataType() == db::FieldType::Other) {
            writer.field(f->textView());  // text without a copy
          } else {
            const db::Value v = f->value();
            writer.field(v.kind() == db::Value::Kind::DateTime ? v.dateTime().toDateString()
                                                               : exports::plainText(v));  // no trailing zeros
          }
        }
        last = key->asInt64();
        writer.endRow(std::to_string(last));
        if (writer.rows() % 10000 == 0) {
          const std::size_t part = writer.parts().size();
          s.addScript(
              part == 1 ? scripts::progress(params_.progressText, writer.rows(), 1)
                        : scripts::progress(params_.progressTextParts, writer.rows(), static_cast<std::int64_t>(part)));
          s.synchronize();
        }
      }
    }
    export_.close();
    if (writer.rows() == 0) return {};  // the writer, not committed, leaves no file
    writer.commit();
    return writer.parts();
  } catch (...) {
    export_.close();
    throw;
  }
}

// Each part's origin (the load's period and time, the filter); parts whose
// origin is not kept are not handed out, nor left behind.
void TStagedViewFrame::recordPartOrigins(const std::vector<exports::PartFileWriter::Part>& parts,
                                         const std::string& title) {
  ui::Session& s = session();
  try {
    session::FileOrigin origin;
    origin.parameters = filterParams_;
    origin.parameters.insert(origin.parameters.begin(), {{"Periodo", periodText()}, {"Carga", FechaHora}});
    for (std::size_t i = 0; i < parts.size(); ++i) {
      origin.source = title + ": exportar todo a reporte" +
                      (parts.size() > 1 ? ", parte " + std::to_string(i + 1) + " de " + std::to_string(parts.size())
                                        : std::string());
      origin.rows = parts[i].rows;
      session::recordFileOrigin(&module(), s.cacheFolder() / parts[i].name, origin);
    }
  } catch (...) {
    for (const auto& part : parts) {
      std::error_code ignored;  // the failure being raised is what gets reported
      std::filesystem::remove(s.cacheFolder() / part.name, ignored);
      std::filesystem::remove(s.cacheFolder() / (part.name + session::kOriginSuffix), ignored);
    }
    throw;
  }
}

// The message with the link of each part.
void TStagedViewFrame::offerParts(const std::vector<exports::PartFileWriter::Part>& parts) {
  ui::Session& s = session();
  auto url = [&](const std::string& name) { return s.cacheUrl() + text::percentEncode(name); };
  if (parts.size() == 1) {
    s.addScript(scripts::exportOffer(parts[0].name, url(parts[0].name)));
    return;
  }
  std::string links;
  for (const auto& part : parts) links += scripts::exportPartLink(part.name, url(part.name));
  s.addScript(scripts::exportPartsOffer(parts.size(), links));
}

}  // namespace orva::views
