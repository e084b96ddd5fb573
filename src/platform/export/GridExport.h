// Exports of a query's rows to files: the grid exports (Excel workbook and
// CSV, with a title row, a header row of column titles and the rows as the
// grid shows them) and the single-file report export (UTF-16LE text with every
// field's plain value).
//
// Each export walks the query from its first row to its last in the query's
// current order (in-memory index included), writing every row as it is read:
// nothing but the current row is held in memory, and a query in on-demand
// fetch mode is fetched as the walk goes. The query's current row is put back
// where it was when the export ends, also after a failure. The query is used
// by the calling thread only, like any query.
//
// Failures (a file that cannot be created or written, a column that the query
// does not have, a workbook past Excel's row limit) throw ExportError with a
// Spanish message for the user; errors of the query itself pass through as
// db::DbError. Every file is written under a temporary name beside its own
// and renamed only once complete and synced (base::CommittedFile): a failed
// export leaves no file, neither partial nor temporary, and a file of that
// name from before stays as it was.
//
// Value forms:
//   - Dates and date-times: dd/mm/yyyy in grid exports (the grid's display
//     format); in the workbook they are real Excel dates (serial numbers)
//     formatted dd/mm/yyyy. The report export writes "yyyy-mm-dd hh:nn:ss"
//     (".fff" added when the milliseconds are not zero).
//   - Exact decimals are written from their exact text, never through a
//     double: Number columns ("########0.########") without trailing zeros
//     after the point. In the workbook a decimal or an integer becomes a number
//     cell only when its value survives the trip through a double unchanged
//     (always so up to 15 significant digits); otherwise it becomes a text
//     cell holding every digit, so that no digit is ever lost.
//   - Doubles (float columns, and sums and products the embedded engine
//     computes in binary): at most 15 significant digits, all a double holds
//     exactly, so that the binary remainder of a sum never shows (282765.76,
//     not 282765.75999999995), as SQL Server's clients show a float; Number
//     columns also round them to at most 8 decimals. In the workbook the cell
//     holds the double of that text.
//   - Booleans "True"/"False" (workbook: boolean cells); NULL an empty field
//     (workbook: no cell); text as it is, UTF-8 (report export: UTF-16LE).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/CommittedFile.h"
#include "platform/db/Query.h"
#include "platform/db/Value.h"

namespace orva::exports {

class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Display format of a grid column.
enum class DisplayFormat {
  Plain,   // the value's own text form
  Date,    // "DD/MM/YYYY"
  Number,  // "########0.########": no grouping, at most 8 decimals, no trailing zeros
};

// The display format named by a format text: "DD/MM/YYYY" (any case) is Date,
// a text made of '#', '0' and '.' is Number, anything else (empty included) is
// Plain.
DisplayFormat displayFormatFromText(std::string_view format);

// A column of a grid export: the query's field, its title in the header row
// and how its values show.
struct ExportColumn {
  std::string fieldName;
  std::string title;
  DisplayFormat format = DisplayFormat::Plain;
};

// Display label of a query field for the report export's header line.
struct FieldLabel {
  std::string fieldName;
  std::string label;
};

struct ExportOptions {
  // Called with the number of rows written so far after every `progressEvery`
  // rows (never when it is 0 or the callback is empty). Default: every 10,000
  // rows. An exception thrown by the callback ends the export.
  std::function<void(std::int64_t rowsWritten)> onProgress;
  std::int64_t progressEvery = 10000;
  // Tests only: a write failure injected into the file (a full disk).
  std::optional<base::WriteFault> writeFault;
};

// The text a grid shows for `value` in a column of `format` (used by the CSV
// export): see the value forms above.
std::string displayText(const db::Value& value, DisplayFormat format);

// The plain text of `value` in the report export: see the value forms above.
std::string plainText(const db::Value& value);

// A double in the shortest form of at most 15 significant digits ("%.15g":
// 0.3 for 0.1 + 0.2, 1e+20, 1.5e-07); "inf" and "nan" for those.
std::string numberText(double value);

// Writes an Excel workbook (xlsx, one sheet "Hoja1", written row by row in the
// library's constant-memory mode) to `path`, replacing any file there: row 1
// the title, row 2 the column titles in bold, then one row per query row with
// the columns in the given order. Returns the number of data rows. At most
// 1,048,574 data rows fit (Excel's 1,048,576 rows less the two heading rows);
// a query with more throws ExportError.
std::int64_t exportXlsx(db::Query& query, const std::vector<ExportColumn>& columns, std::string_view title,
                        const std::filesystem::path& path, const ExportOptions& options = {});

// Writes a CSV file to `path`, replacing any file there: UTF-8 with a byte
// order mark, CR LF after every line; line 1 the title, line 2 the column
// titles, then one line per row, every field escaped (double quotes doubled;
// the field quoted when it holds a quote, a comma, a CR or a LF). Returns the
// number of data rows.
std::int64_t exportCsv(db::Query& query, const std::vector<ExportColumn>& columns, std::string_view title,
                       const std::filesystem::path& path, const ExportOptions& options = {});

// Writes the single-file report export to `path`, replacing any file there:
// UTF-16LE without a byte order mark, CR LF after every line (the last one
// included). Line 1 is `titleLine`; line 2 the display label of every field of
// the query in field order, separated by ","; then one line per row with every
// field's plainText separated by ",". Nothing is quoted or escaped: a value
// holding a comma shifts the fields after it. A field missing from `labels`
// (matched by name without regard to case) is labelled with its field name.
// Returns the number of data rows.
std::int64_t exportReportFile(db::Query& query, std::string_view titleLine, const std::vector<FieldLabel>& labels,
                              const std::filesystem::path& path, const ExportOptions& options = {});

// The same file with exactly the listed fields, in the list's order, each
// headed by its label (for screens whose report shows its columns in an order
// of its own). Throws ExportError when the query lacks a listed field.
std::int64_t exportReportFields(db::Query& query, std::string_view titleLine, const std::vector<FieldLabel>& fields,
                                const std::filesystem::path& path, const ExportOptions& options = {});

}  // namespace orva::exports
