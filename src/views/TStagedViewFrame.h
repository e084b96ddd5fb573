// The frame of the staged data views (materials used, discharges): stored
// procedures fill a scratch table of the signed-in user, and the grid pages
// through that table 1000 rows at a time.
//
// "Cargar información" asks for confirmation; on Yes the progress box opens
// and a 100 ms timer runs, in a following request, the prepare procedure and
// the fill procedure per company database, counts the rows and shows page 1.
// Filters are conditions on the scratch table (bound, never written into the
// statement) with their own count; "Pág. Anterior" / "Pág. Siguiente" read
// the neighbouring page by key range (unfiltered) or by row number
// (filtered). "Exportar Todo a REPORTE" writes the whole filtered table into
// CSV parts of at most 1,048,574 data rows, read in batches by key.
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
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Query.h"
#include "session/SessionWork.h"
#include "views/GridExporter.h"
#include "views/QueryRowSource.h"
#include "views/TDataViewFrame.h"

namespace orva::views {

struct StagedViewParams {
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
  std::vector<std::string> containsColumns;
  std::vector<std::string> dateColumns;
  std::string exportBaseName;
  std::function<std::string(const CompanyNames&)> exportTitle;
  // Line 1 of the report parts; empty: exportTitle.
  std::function<std::string(const CompanyNames&)> reportTitle;
  // Report export: file name start ("OrvaAnexo24MatUtilizado"), header line,
  // the batch statement for (table, conditions) with :ps and :last whose key
  // column is "Consecutivo", progress box script and the two progress texts
  // (printf forms with the row count, and the part number for the second).
  std::string reportFilePrefix;
  std::string reportHeader;
  std::function<std::string(const std::string& table, const std::string& conditions)> reportStatement;
  std::string progressBox;
  std::string progressText;
  std::string progressTextParts;
  int defaultMonthsBack = 1;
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

  // Data rows per report part (1,048,574: with its two heading lines a part
  // fills a worksheet). Tests lower it to reach the boundary.
  static std::int64_t reportPartRows;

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
  void loadPage(std::int64_t n);
  // Counts the rows meeting `conditions` (values bound) and shows page 1.
  void applyFilter(std::string conditions, std::vector<std::pair<std::string, std::string>> params);
  void closeBoxes();
  void exportParts();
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
  std::chrono::steady_clock::time_point start_;
  session::SessionWork* work_ = nullptr;  // the load running now (its stages, its stop)
};

}  // namespace orva::views
