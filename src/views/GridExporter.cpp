/*
 * Writes a grid's query rows to an XLSX or CSV file in the session's cache folder, records the
 * file's origin, and starts its download in the browser. exportGrid drives the sequence.
 * safeFileName cleans the base name, and originParameters gathers the statement's parameter values
 * and the filters typed in the grid for the origin record.
 */
#include "views/GridExporter.h"

#include "platform/base/Text.h"
#include "platform/export/GridExport.h"
#include "platform/ui/Session.h"
#include "session/FileProvenance.h"
#include "session/TUniMainModule.h"
#include "session/WorkMeter.h"

namespace orva::views {

std::string safeFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    bool bad = c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
               c == '>' || c == '|';
    out.push_back(bad ? '_' : static_cast<char>(c));
  }
  if (out.empty() || out == "." || out == "..") out = "archivo";
  return out;
}

std::vector<std::pair<std::string, std::string>> originParameters(const db::Query& query, const ui::Grid* grid) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const db::Param& p : query.params()) out.emplace_back(p.name(), p.value().toString());
  if (grid)
    for (const ui::GridColumn& c : grid->columns())
      if (const std::string v = grid->filterValue(c.field); !v.empty()) out.emplace_back("Filtro " + c.title, v);
  return out;
}

std::string exportGrid(ui::Grid& grid, db::Query& query, GridExportKind kind, const std::string& baseName,
                       const std::string& title, const std::vector<std::pair<std::string, std::string>>& context) {
  if (!query.active()) return {};
  session::WorkMeter meter("export");
  session::FileOrigin origin;
  // Loads every remaining row before writing, so both the file and the origin's row count cover
  // the whole result, not only the rows the grid had fetched.
  query.fetchAll();
  std::vector<exports::ExportColumn> columns;
  for (const auto& c : grid.columns())
    columns.push_back({c.field, c.title, exports::displayFormatFromText(c.displayFormat)});
  // The extension is chosen from kind alone; every value other than Xlsx produces ".csv".
  const std::string name = safeFileName(baseName) + (kind == GridExportKind::Xlsx ? ".xlsx" : ".csv");
  ui::Session& session = grid.session();
  const auto path = session.cacheFolder() / name;
  exports::ExportOptions options;
  options.writeFault = session.cacheWriteFault();
  if (kind == GridExportKind::Xlsx)
    exports::exportXlsx(query, columns, title, path, options);
  else
    exports::exportCsv(query, columns, title, path, options);
  origin.source = title + (kind == GridExportKind::Xlsx ? ": exportar a Excel" : ": exportar a CSV");
  origin.parameters = context;
  for (auto& p : originParameters(query, &grid)) origin.parameters.push_back(std::move(p));
  origin.rows = query.recordCount();
  session::recordFileOrigin(session::UniMainModule(), path, origin);
  // The name is percent-encoded for the URL only; the file on disk keeps the plain name.
  const std::string url = session.cacheUrl() + text::percentEncode(name);
  session.download(url, name);
  return url;
}

}  // namespace orva::views
