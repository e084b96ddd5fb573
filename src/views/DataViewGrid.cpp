/*
 * Implements the events of a data-view grid. Filter and clear events build a FilterStatement from
 * the frame's last-load statement, then reopen closes the query, swaps in the statement, binds its
 * parameters, opens it through openForGrid and refreshes the grid. The grid exports first fetch
 * every row and then pass the grid and query to exportGrid. The report export writes a CSV into
 * the session's cache folder, records the file's origin and shows a download link.
 */
#include "views/DataViewGrid.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/export/GridExport.h"
#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/Session.h"
#include "platform/ui/UserError.h"
#include "session/FileProvenance.h"
#include "session/TUniMainModule.h"
#include "views/GridExporter.h"

namespace orva::views {
namespace {

// Linear search for an exact, case-sensitive field name.
bool contains(const std::vector<std::string>& list, const std::string& field) {
  return std::find(list.begin(), list.end(), field) != list.end();
}

// Runs `restore` when the scope ends, however it ends.
template <class F>
struct ScopeExit {
  F restore;
  // Runs during exception unwinding too, which is why the CSV export and the report export use it
  // to restore state.
  ~ScopeExit() { restore(); }
};
// Lets `ScopeExit name{lambda}` deduce F, since a lambda's type cannot be written out.
template <class F>
ScopeExit(F) -> ScopeExit<F>;

}  // namespace

// The adapter is owned here and the grid is given only a pointer to it, so the grid reads the
// session module's query through this object.
DataViewGrid::DataViewGrid(ui::Grid* grid, db::Query* query, const std::string* sql, DataViewGridParams params)
    : grid_(grid),
      query_(query),
      rows_(std::make_unique<QueryRowSource>(query)),
      sql_(sql),
      params_(std::move(params)) {
  grid_->setRowSource(rows_.get());
}

std::string DataViewGrid::escapeLike(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Each of these characters gets a "!" in front of it. For example, "10%" becomes "10!%" and
    // "a!b" becomes "a!!b", which matches the ESCAPE '!' clause of every condition.
    if (c == '!' || c == '%' || c == '_' || c == '[') out.push_back('!');
    out.push_back(c);
  }
  return out;
}

FilterStatement DataViewGrid::filterStatement(const std::string& sql, const std::string& baseCondition,
                                              const std::vector<ui::GridColumn>& columns,
                                              const std::function<std::string(const std::string&)>& valueOf,
                                              const std::vector<std::string>& containsColumns,
                                              const std::vector<std::string>& dateColumns) {
  FilterStatement out;
  std::string conditions;
  for (const ui::GridColumn& column : columns) {
    if (column.filter.empty()) continue;
    const std::string value = valueOf(column.field);
    if (value.empty()) continue;
    // Numbered from the parameters added so far, so skipped columns leave no gap: the first column
    // with a value gets Filtro1, the next one Filtro2.
    const std::string name = "Filtro" + std::to_string(out.params.size() + 1);
    if (contains(dateColumns, column.field)) {
      // No date chosen, or a text that names no day: no condition.
      std::optional<db::DateTime> day = db::DateTime::parse(value);
      if (!day) continue;
      conditions += " AND CONVERT(VARCHAR(10), " + column.field + ", 23) LIKE :" + name + " ESCAPE '!'";
      // The pattern is the day's "yyyy-mm-dd" text followed by "%", compared with the converted
      // column, so every time on that day matches.
      out.params.emplace_back(name, day->toDateString() + "%");
      continue;
    }
    const bool anywhere = contains(containsColumns, column.field);
    conditions += " AND " + column.field + " LIKE :" + name + " ESCAPE '!'";
    // For example, "caja" becomes "%caja%" in a contains column and "caja%" in any other column.
    std::string pattern = anywhere ? "%" : "";
    pattern += escapeLike(value);
    pattern += '%';
    out.params.emplace_back(name, std::move(pattern));
  }
  // Every condition begins with " AND ", so the conditions are chained after the base condition.
  out.sql = sql + " WHERE " + baseCondition + " " + conditions;
  return out;
}

void DataViewGrid::openForGrid(db::Query& query) {
  try {
    query.open();
  } catch (const db::RowLimitError& e) {
    throw ui::UserError(e.what());
  }
}

void DataViewGrid::reopen(const FilterStatement& statement) {
  query_->close();
  // The parameters are bound after setSQL because the new statement is what declares them.
  query_->setSQL(statement.sql);
  for (const auto& [name, value] : statement.params) query_->paramByName(name).setAsString(value);
  try {
    openForGrid(*query_);
  } catch (...) {
    // Refreshing before the rethrow keeps the grid in step with the closed query.
    grid_->refresh();  // the grid shows the closed query, not stale rows
    throw;
  }
  grid_->refresh();
}

void DataViewGrid::columnFilter() {
  if (!query_->active()) return;
  reopen(filterStatement(
      *sql_, params_.baseCondition, grid_->columns(), [this](const std::string& f) { return grid_->filterValue(f); },
      params_.containsColumns, params_.dateColumns));
}

void DataViewGrid::clearFilters() {
  if (!query_->active()) return;
  // No parameters are bound, and the statement runs without the base condition or any column
  // condition.
  reopen(FilterStatement{*sql_, {}});
}

void DataViewGrid::columnSort(const std::string& field, bool ascending) {
  // A closed query would be opened by the sort with the statement it holds,
  // outside a load and without its mask; there is nothing to order yet.
  if (!query_->active()) return;
  session::UniMainModule()->SortColumn(*query_, field, ascending);
  grid_->refresh();
}

CompanyNames DataViewGrid::company() const {
  CompanyNames names;
  db::Query& e = session::UniMainModule()->qryCa_Empresa;
  // With no company row, every name is empty, and the report's file name then has no short name.
  if (!e.active() || e.eof()) return names;
  auto text = [&](const char* field) {
    db::Field* f = e.findField(field);
    return f ? f->asString() : std::string();
  };
  names.Cli_Corto = text("Cli_Corto");
  names.Cli_Razon = text("Cli_Razon");
  names.RFC = text("RFC");
  names.IMMEX = text("IMMEX");
  return names;
}

std::vector<std::pair<std::string, std::string>> DataViewGrid::loadContext() const {
  if (!loadContext_ || loadContext_->empty()) return {};
  return {{"Carga", *loadContext_}};
}

void DataViewGrid::exportExcel() {
  if (!query_->active()) return;
  // Fetching everything first means the export covers all rows, not only those fetched so far.
  query_->fetchAll();
  exportGrid(*grid_, *query_, GridExportKind::Xlsx, params_.exportBaseName, params_.exportTitle(company()),
             loadContext());
}

void DataViewGrid::exportCsv() {
  if (!query_->active()) return;
  query_->fetchAll();
  if (!params_.csvExportUnpaged) {
    exportGrid(*grid_, *query_, GridExportKind::Csv, params_.exportBaseName, params_.exportTitle(company()),
               loadContext());
    return;
  }
  const int pageSize = grid_->pageSize();
  // Paging is switched off so that all rows are exported. The saved page size is restored by
  // pagingBack even if the export throws.
  grid_->setPaging(false, pageSize);
  ScopeExit pagingBack{[&] { grid_->setPaging(true, pageSize); }};
  exportGrid(*grid_, *query_, GridExportKind::Csv, params_.exportBaseName, params_.exportTitle(company()),
             loadContext());
}

std::string DataViewGrid::reportFileName(const std::string& prefix, const std::string& shortName,
                                         const db::DateTime& now) {
  char stamp[32];
  // Every field after the year is padded to two digits, so month 3 is written as "03" and the
  // stamp reads yyyymmdd_hhnnss.
  std::snprintf(stamp, sizeof stamp, "%d%.2d%.2d_%.2d%.2d%.2d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  return safeFileName(prefix + shortName + stamp + ".CSV");
}

long long DataViewGrid::writeReportFile(db::Query& query, const std::string& title,
                                        const std::vector<ReportField>& fields, const std::filesystem::path& path,
                                        std::optional<base::WriteFault> fault) {
  std::vector<exports::FieldLabel> labels;
  labels.reserve(fields.size());
  for (const ReportField& f : fields) labels.push_back({f.fieldName, f.label});
  exports::ExportOptions options;
  // The injected fault, if any, travels to the exporter through the options.
  options.writeFault = fault;
  return exports::exportReportFields(query, title, labels, path, options);
}

void DataViewGrid::exportReport(ui::Button* button) {
  ui::Session& s = grid_->session();
  if (!query_->active()) {
    s.showMessage("Deberá cargar Información antes de exportar todo a reporte.");
    return;
  }
  button->setEnabled(false);
  // Enabled again in every case, also when the file cannot be created.
  ScopeExit enableAgain{[&] { button->setEnabled(true); }};
  const CompanyNames names = company();
  // The name is built once, so the written file, its origin record and the link all refer to the
  // same path.
  const std::string name = reportFileName(params_.reportFilePrefix, names.Cli_Corto, db::DateTime::now());
  const std::string title = params_.reportTitle ? params_.reportTitle(names) : params_.exportTitle(names);
  session::FileOrigin origin;
  origin.rows = writeReportFile(*query_, title, params_.reportFields, s.cacheFolder() / name, s.cacheWriteFault());
  origin.source = title + ": exportar todo a reporte";
  origin.parameters = loadContext();
  // The query's own origin parameters are appended after the load context.
  for (auto& p : originParameters(*query_, grid_)) origin.parameters.push_back(std::move(p));
  session::recordFileOrigin(session::UniMainModule(), s.cacheFolder() / name, origin);
  // The name is HTML-escaped where it is shown and percent-encoded where it is part of the link.
  s.showMessage("El archivo CSV ha sido generado (" + ui::htmlEscape(name) + "), lo podra descargar de: <a href=\"" +
                s.cacheUrl() + text::percentEncode(name) + "\" target=new>Aqui</a>");
}

}  // namespace orva::views
