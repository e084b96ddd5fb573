// The grid exports of the data views: write a grid's rows to an Excel or CSV
// file in the session's cache folder and hand it to the browser as a
// download. Used by the session's own requests, like the grid.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/db/Query.h"
#include "platform/ui/Grid.h"

namespace orva::views {

enum class GridExportKind { Xlsx, Csv };

// Exports every row of `query` (the grid's rows, in the query's current order)
// with the grid's columns and display formats; the file is `baseName` +
// ".xlsx" or ".csv" under the session's cache folder; the browser receives it
// as a download, with its origin recorded (session/FileProvenance.h). Nothing
// happens when the query is closed. Returns the file's
// URL ("" when nothing was exported). Throws exports::ExportError or
// db::DbError on failure.
// `context` goes first into the origin record (for example the loaded period).
std::string exportGrid(ui::Grid& grid, db::Query& query, GridExportKind kind, const std::string& baseName,
                       const std::string& title, const std::vector<std::pair<std::string, std::string>>& context = {});

// What made a file from `query` (and the filters typed in `grid`, when
// given) for its origin record: the statement's parameter values, then one
// "Filtro <column title>" per filled filter.
std::vector<std::pair<std::string, std::string>> originParameters(const db::Query& query, const ui::Grid* grid);

// A file name safe for the cache folder: path separators, control characters
// and characters that browsers or file systems reject become "_".
std::string safeFileName(const std::string& name);

}  // namespace orva::views
