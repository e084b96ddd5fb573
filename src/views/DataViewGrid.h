// What one grid of a data view does once its query is loaded: column
// filters, clearing them, sorting, the grid exports (Excel and CSV) and the
// single-file report export.
//
// A DataViewGrid belongs to its frame and lives as long as the frame; it holds
// no rows itself. The grid is the frame's control; the query belongs to the
// session module (the grid only shows it); the statement of the last load is
// the frame's own text, read here through a pointer because every filter and
// every clear starts again from it. Used by the requests of the frame's
// session only, one at a time.
//
// Filters. Each condition is bound as a parameter, never written into the
// statement: " AND <field> LIKE :FiltroN ESCAPE '!'". Text columns match from
// the start of their text ("text%"), description columns anywhere
// ("%text%"). What the user types matches literally: "%", "_" and "[" (a
// character class on SQL Server) are escaped with "!", so typing "10%"
// finds "10%" and not "10 cajas". Date columns compare the day's
// "yyyy-mm-dd" text (CONVERT style 23) with the chosen day, so a filter on a
// date keeps the rows of that whole day, whatever their time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/CommittedFile.h"
#include "platform/db/DateTime.h"
#include "platform/db/Query.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Grid.h"
#include "views/QueryRowSource.h"

namespace orva::views {

// The company's names as the titles and file names use them.
struct CompanyNames {
  std::string Cli_Corto;
  std::string Cli_Razon;
  std::string RFC;
  std::string IMMEX;
};

// A query field and its label in the report export's header line.
struct ReportField {
  std::string fieldName;
  std::string label;
};

// What every grid of a data view, direct or staged, says of its filters and
// its exports.
struct ViewGridSettings {
  // Fields matched anywhere in their text ("%text%"); the rest from the start.
  std::vector<std::string> containsColumns;
  // Fields whose filter is a date picker.
  std::vector<std::string> dateColumns;
  // File name (without extension) of the grid exports.
  std::string exportBaseName;
  // Title of the grid exports.
  std::function<std::string(const CompanyNames&)> exportTitle;
  // Line 1 of the report export (defaults to exportTitle when empty).
  std::function<std::string(const CompanyNames&)> reportTitle;
  // Start of the report file's name, e.g. "OrvaAnexo24Productos"; the
  // company's short name and the time stamp "yyyymmdd_hhnnss" follow, then
  // ".CSV".
  std::string reportFilePrefix;
};

// The per-grid settings of a direct-load data view.
struct DataViewGridParams : ViewGridSettings {
  // Condition that every filtered statement carries, e.g. "Par_Consecutivo <> 0".
  std::string baseCondition;
  // The query's fields in their declared order with their display labels:
  // the report export's columns and header.
  std::vector<ReportField> reportFields;
  // The CSV grid export switches the grid's paging off while it runs.
  bool csvExportUnpaged = true;
};

// A filter statement and the values of its parameters, in order.
struct FilterStatement {
  std::string sql;
  std::vector<std::pair<std::string, std::string>> params;  // name (without ':'), value
};

class DataViewGrid {
 public:
  // `sql` is the frame's statement of the last load (not owned).
  DataViewGrid(ui::Grid* grid, db::Query* query, const std::string* sql, DataViewGridParams params);

  ui::Grid* grid() const { return grid_; }
  // What the last load was (the frame's text, not owned), first in the origin
  // record of every file exported from this grid.
  void setLoadContext(const std::string* context) { loadContext_ = context; }
  db::Query* query() const { return query_; }
  const DataViewGridParams& params() const { return params_; }

  // The grid's column-filter event: runs the last load's statement with the
  // base condition and the filter editors' conditions. Nothing while the
  // query is closed.
  void columnFilter();
  // The clear-filters event: runs the last load's statement again. Nothing
  // while the query is closed.
  void clearFilters();
  // The column-sort event: orders the rows the query holds. Nothing while
  // the query is closed.
  void columnSort(const std::string& field, bool ascending);
  // "Exportar a Excel" / "Exportar a CSV": the grid as a download. Nothing
  // while the query is closed.
  void exportExcel();
  void exportCsv();
  // "Exportar Todo a REPORTE": the report file in the session's cache folder
  // and a message with its link. `button` is disabled while it runs and
  // enabled again in every case.
  void exportReport(ui::Button* button);

  // Opens a grid's query. A load that would pass the session's row budget
  // leaves the query closed and raises ui::UserError with the budget's message
  // (shown to the user as it is); other failures pass through.
  static void openForGrid(db::Query& query);

  // The statement a filter runs: `sql` + " WHERE " + `baseCondition` + one
  // condition per column with a value (`valueOf` gives the editor's text, ""
  // for none; date columns "yyyy-mm-dd").
  static FilterStatement filterStatement(const std::string& sql, const std::string& baseCondition,
                                         const std::vector<ui::GridColumn>& columns,
                                         const std::function<std::string(const std::string& field)>& valueOf,
                                         const std::vector<std::string>& containsColumns,
                                         const std::vector<std::string>& dateColumns);
  // `text` with the LIKE wildcards and the escape character itself escaped
  // with "!".
  static std::string escapeLike(const std::string& text);
  // prefix + short name + yyyymmdd + "_" + hhnnss + ".CSV", made safe as a
  // file name.
  static std::string reportFileName(const std::string& prefix, const std::string& shortName, const db::DateTime& now);
  // Writes the report file: `title`, the header of labels, then the fields
  // of every row in the query's current order, each in its plain text form,
  // separated by "," without quoting; UTF-16LE without byte order mark, CR LF
  // after every line. The file appears only once complete; a failure leaves
  // none. `fault` (tests): a write failure injected into it. Returns the
  // number of rows.
  static long long writeReportFile(db::Query& query, const std::string& title, const std::vector<ReportField>& fields,
                                   const std::filesystem::path& path,
                                   std::optional<base::WriteFault> fault = std::nullopt);

 private:
  CompanyNames company() const;
  std::vector<std::pair<std::string, std::string>> loadContext() const;
  void reopen(const FilterStatement& statement);

  ui::Grid* grid_;
  db::Query* query_;
  // The grid's rows: the query, through the adapter the grid reads.
  std::unique_ptr<QueryRowSource> rows_;
  const std::string* sql_;
  const std::string* loadContext_ = nullptr;
  DataViewGridParams params_;
};

}  // namespace orva::views
