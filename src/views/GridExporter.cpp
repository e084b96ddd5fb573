#include "views/GridExporter.h"

#include "platform/base/Text.h"
#include "platform/export/GridExport.h"
#include "platform/ui/Session.h"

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

std::string exportGrid(ui::Grid& grid, db::Query& query, GridExportKind kind, const std::string& baseName,
                       const std::string& title) {
  if (!query.active()) return {};
  query.fetchAll();
  std::vector<exports::ExportColumn> columns;
  for (const auto& c : grid.columns())
    columns.push_back({c.field, c.title, exports::displayFormatFromText(c.displayFormat)});
  const std::string name = safeFileName(baseName) + (kind == GridExportKind::Xlsx ? ".xlsx" : ".csv");
  ui::Session& session = grid.session();
  const auto path = session.cacheFolder() / name;
  if (kind == GridExportKind::Xlsx)
    exports::exportXlsx(query, columns, title, path);
  else
    exports::exportCsv(query, columns, title, path);
  const std::string url = session.cacheUrl() + text::percentEncode(name);
  session.download(url, name);
  return url;
}

}  // namespace orva::views
