// The frame of the staged data views (materials used, discharges): stored
// procedures fill a scratch table of the signed-in user, and the grid pages
// through that table 1000 rows at a time.
//
// "Cargar información" asks for confirmation; on Yes the progress box opens
// and a 100 ms timer runs, in a following request, the prepare procedure and
// the fill procedure per company database, counts the rows and shows page 1.
// Filters are conditions on the scratch table (bound, never written into the
// statement) with their own count; "Pág. Anterior" / "Pág. Siguiente" read
// the neighbouring page by key range (unfiltered) or, filtered, after the last
// key (before the first key) of the page shown; a page reached otherwise is
// read by row number.
//
// The first filter on a column the filters compare from the start of the
// text indexes the scratch table on it (statements below; once per load, so
// that the load itself does not pay for columns nobody filters). On the
// embedded engine the index compares as the filter does (letters without
// regard to case; numbers by their text), and a filter text of plain ASCII
// is read as a range of that index: its count comes from the index alone
// (for a column of few distinct values, from the rows per value read once
// when the index was built), and a filter that keeps few rows finds its
// pages there. Other filter texts,
// and every filter on SQL Server, keep the LIKE condition (an index on a text
// column serves a LIKE with a fixed start on the server). "Exportar Todo a REPORTE" writes the whole filtered table
// into CSV parts of at most 1,048,574 data rows, read in batches by key.
//
// Counts are 64-bit: a page label never overflows or shows a negative
// number. Any failure leaves the screen usable: box and mask gone, the load
// button and the export button enabled.
//
// The load is long work of the session (SessionWork): its progress box shows
// the elapsed time and the stage (procedures, count, first page), and
// "Cancelar" or the deployment's time limit stops it, interrupting the
// statement running. A stopped load leaves the screen as before any load
// (empty grid; the scratch table was already being refilled) and says why.
//
// A screen gives only its parameters (StagedViewParams). Same ownership and
// threading as TDataViewFrame; the page query is the frame's own, on the
// session's main connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Query.h"
#include "platform/export/PartFileWriter.h"
#include "session/SessionWork.h"
#include "views/GridExporter.h"
#include "views/QueryRowSource.h"
#include "views/TDataViewFrame.h"

namespace orva::views {

// The settings of a staged view; those of its filters and exports are the
// ones every data view grid has (ViewGridSettings).
struct StagedViewParams : ViewGridSettings {
  std::string hint;         // tab caption
  std::string logText;      // after "El usuario de " + login, before the period
  std::string tablePrefix;  // "tmp_ConsSATBom": the login follows
  std::string prepareProcedure;
  std::string fillProcedure;
  // Arguments after login, start, end and database ('yyyymmdd' dates).
  std::vector<db::Value> fillExtraArgs;
  // The row columns, in grid and export order (without Consecutivo).
  std::vector<std::string> rowColumns;
  // Columns the page statements read through an expression instead of the
  // plain column (e.g. a description without commas and line breaks); the
  // expression is given the column's name as its alias.
  std::map<std::string, std::string> columnExpressions;
  // The fields of the report export's batch statement before its key
  // Consecutivo, in file order; empty: the row columns.
  std::vector<std::string> exportColumns;
  // Rows fetched at a time by the report export.
  int exportRowsetSize = 100;
  // Rows of one export statement (its :ps); the next statement starts after
  // the last key written. Rows are read forward-only, so memory does not grow
  // with this number.
  std::int64_t exportBatchRows = 50000;
  // Report export: header line, the batch statement for (table, conditions)
  // with :ps and :last whose key column is "Consecutivo", progress box script
  // and the two progress texts (printf forms with the row count, and the part
  // number for the second).
  std::string reportHeader;
  std::function<std::string(const std::string& table, const std::string& conditions)> reportStatement;
  std::string progressBox;
  std::string progressText;
  std::string progressTextParts;
  int defaultMonthsBack = 1;
  // Data rows per report part (1,048,574: with its two heading lines a part
  // fills a worksheet).
  std::int64_t reportPartRows = 1048574;
};

// A column the filters compare from the start of its text; `numeric` when
// the scratch table holds numbers there (compared by their text).
struct StagedFilterColumn {
  std::string field;
  bool numeric = false;
};

// One filter as the statements bind it: `like` is the condition per column as
// the user typed it (what the export runs and the file's origin records);
// `seek` selects the same rows, through the columns' indexes where a range of
// the index says exactly what the LIKE says.
struct StagedFilter {
  std::string like;
  std::vector<std::pair<std::string, std::string>> likeParams;
  std::string seek;
  std::vector<std::pair<std::string, std::string>> seekParams;
  bool usesIndex = false;  // some column of `seek` is an index range
  // When the whole filter is one index range: its column and bounds (the
  // column's value counts then give the filter's count).
  std::string rangeField, rangeLow, rangeHigh;
};

// The rows of each distinct value of an indexed column, the values folded as
// the index compares them (ASCII letters in lower case), read from the index
// once after it is built. The rows of a prefix range are the sum over the
// values in it: a column of few distinct values is counted without reading
// its index again. Kept only for columns of at most kMaxValues values (a
// column of many values keeps counting through its index).
class StagedValueCounts {
 public:
  static constexpr int kMaxValues = 4096;
  // The statement (embedded engine) giving Valor and Cuenta per distinct
  // value of `column` of `table`, kMaxValues + 1 of them at most (:Limite).
  static std::string statement(const std::string& table, const StagedFilterColumn& column);
  // The counts of `column`; nullopt when it has more than kMaxValues values.
  // Throws DbError.
  static std::optional<StagedValueCounts> read(db::Connection* connection, const std::string& table,
                                               const StagedFilterColumn& column);
  // The rows whose folded value v has low <= v < high (bytes compared as the
  // index compares them); nullopt when the values as read cannot tell (a
  // `low` ending in a blank: texts are read without trailing blanks).
  std::optional<std::int64_t> rows(const std::string& low, const std::string& high) const;

 private:
  std::vector<std::pair<std::string, std::int64_t>> values_;  // folded, ascending, distinct
};

// Page arithmetic of a staged view.
struct StagedPaging {
  static constexpr int kPageRows = 1000;
  // Pages of kPageRows for `rows` (0 for none or a negative count).
  static std::int64_t pages(std::int64_t rows);
  // "Página n de p  |  Registros: r"; with no pages (a filter that keeps no
  // rows) the page shown is 0: "Página 0 de 0  |  Registros: 0".
  static std::string label(std::int64_t page, std::int64_t pages, std::int64_t rows);
  // "página n de p" (0 for n when there are no pages): what the grid exports
  // of a staged view hold.
  static std::string pageOf(std::int64_t page, std::int64_t pages);
};

class TStagedViewFrame : public TDataViewFrame {
 public:
  ~TStagedViewFrame() override;

  // Lowers the rows of a report part (tests reach the part boundary with a
  // few rows).
  void setReportPartRows(std::int64_t rows) { params_.reportPartRows = rows; }

  ui::Grid* grid() const { return area_.grid; }
  ui::Button* btnAnterior = nullptr;
  ui::Button* btnSiguiente = nullptr;
  ui::Label* lblPagina = nullptr;
  ui::Timer* tmrExportar = nullptr;

  // The scratch table: "dbo.[" + prefix + login + "]", a "]" doubled.
  static std::string scratchTable(const std::string& prefix, const std::string& login);
  // The page statements (unfiltered: key range; filtered: row numbers), with
  // :StartRow and :EndRow.
  static std::string pageStatement(const std::string& table, const std::vector<std::string>& columns,
                                   const std::string& conditions,
                                   const std::map<std::string, std::string>& expressions = {});
  // The page of the filtered rows after key :After (`forward`) or before key
  // :Before, :Rows rows at most, numbered after :Skipped, in key order.
  static std::string keysetStatement(const std::string& table, const std::vector<std::string>& columns,
                                     const std::string& conditions, bool forward,
                                     const std::map<std::string, std::string>& expressions = {});
  // The statements that index the scratch table `table` (named `tableName`,
  // without schema or brackets) on `columns`; `embedded`: the
  // engine of the module's own folder.
  static std::vector<std::string> indexStatements(const std::string& table, const std::string& tableName,
                                                  const std::vector<StagedFilterColumn>& columns, bool embedded);
  // The filter of the editors' values (`valueOf` gives the text, "" for none)
  // on `columns`; `indexed`: the columns with an index that compares as the
  // filter (none on SQL Server).
  static StagedFilter filterOf(const std::vector<ui::GridColumn>& columns,
                               const std::function<std::string(const std::string& field)>& valueOf,
                               const std::vector<std::string>& containsColumns,
                               const std::vector<std::string>& dateColumns,
                               const std::vector<StagedFilterColumn>& indexed);

  // Events.
  void btnCargarInfoClick();
  void confirmed();
  void UniTimer1Timer();
  void btnAnteriorClick();
  void btnSiguienteClick();
  void gridColumnFilter();
  void gridClearFilters();
  void btnExportarReporteClick();
  void tmrExportarTimer();

  // State of the load (see the class comment).
  std::string FExtraWhere;
  std::int64_t FPaginaActual = 0;
  std::int64_t FTotalPaginas = 0;
  std::int64_t FTotalReg = 0;
  bool FMostrarTiempo = false;
  std::string FechaHora;

 protected:
  TStagedViewFrame(ui::Control* parent, std::string name, StagedViewParams params, std::vector<ViewColumn> columns,
                   const std::string& gridName);

  void cargar() override;
  std::string logText() const override { return params_.logText; }

 private:
  std::string table() const;
  static CompanyNames company();
  bool embedded() const;
  // Indexes the columns the filter editors compare from the start that were
  // not indexed since the load (see the class comment).
  void indexFilteredColumns();
  void loadPage(std::int64_t n);
  // The statement of page `n` with its parameters bound (page_ closed).
  void preparePage(std::int64_t n, std::int64_t startRow, std::int64_t endRow);
  // Counts the rows of `filter` and shows page 1.
  void applyFilter(StagedFilter filter);
  void closeBoxes();
  // "Exportar Todo a REPORTE": the parts' base name and title, the parts
  // written, their origin records, and the message with their links.
  void exportParts();
  std::vector<exports::PartFileWriter::Part> writeParts(const std::string& base, const std::string& title);
  void recordPartOrigins(const std::vector<exports::PartFileWriter::Part>& parts, const std::string& title);
  void offerParts(const std::vector<exports::PartFileWriter::Part>& parts);
  // "Exportar a Excel" / "Exportar a CSV": the page shown, named as such.
  void exportPage(GridExportKind kind);
  // Names what the load does now (shown in its progress box); throws once the
  // load was stopped.
  void stage(std::string text);

  StagedViewParams params_;
  GridArea area_;
  db::Query page_;
  db::Query export_;
  QueryRowSource rows_;
  std::vector<std::pair<std::string, std::string>> filterParams_;
  std::vector<StagedFilterColumn> filterColumns_;  // the columns a filter may index
  // Columns indexed since the load, and those tried (an index that failed is
  // not tried again).
  std::set<std::string> indexed_, tried_;
  // The value counts of indexed columns with few values (since the load).
  std::map<std::string, StagedValueCounts> valueCounts_;
  StagedFilter filter_;           // the filter applied (empty: none)
  std::int64_t scratchRows_ = 0;  // rows of the scratch table (the unfiltered count)
  // The keys of the first and last row of the page shown, and that page's
  // number (0: none read by key yet).
  std::int64_t keysPage_ = 0, firstKey_ = 0, lastKey_ = 0;
  std::chrono::steady_clock::time_point start_;
  session::SessionWork* work_ = nullptr;  // the load running now (its stages, its stop)
};

}  // namespace orva::views
