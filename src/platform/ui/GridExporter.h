// The grid exporters of the UI layer: write a grid's rows to an Excel or CSV
// file in the session's cache folder and hand it to the browser as a
// download. Used by the session's own requests, like the grid.
#pragma once

#include <string>

#include "platform/ui/Grid.h"

namespace orva::ui {

enum class GridExportKind { Xlsx, Csv };

// Exports every row of the grid's query (in its current order) with the
// grid's columns and display formats; the file is `baseName` + ".xlsx" or
// ".csv" under the session's cache folder; the browser receives it as a
// download. Nothing happens when the grid's query is closed. Returns the
// file's URL ("" when nothing was exported). Throws exports::ExportError or
// db::DbError on failure.
std::string exportGrid(Grid& grid, GridExportKind kind, const std::string& baseName, const std::string& title);

// A file name safe for the cache folder: path separators, control characters
// and characters that browsers or file systems reject become "_".
std::string safeFileName(const std::string& name);

}  // namespace orva::ui
