/*
 * Turns a query's rows into three export forms. exportXlsx and exportCsv check that the query is
 * open, turn column names into field indexes, then walk every row through forEachRow, writing
 * cells or fields. exportReportFile and exportReportFields build ReportColumn lists and share
 * writeReportFile. A RowKeeper made before each walk puts the query's current row back on every
 * exit. Grid text comes from displayText and report text from plainText, both using numberText for
 * doubles.
 */
#include "platform/export/GridExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/Calendar.h"
#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/export/CsvWriter.h"
#include "platform/export/Utf16Writer.h"
#include "platform/export/XlsxSheetWriter.h"

namespace orva::exports {

namespace {

// Excel keeps 15 significant digits of a number; more would be rounded away.
constexpr int kMaxExactDigits = 15;
// Rows a sheet holds after the title and header rows.
constexpr std::int64_t kMaxXlsxDataRows = XlsxSheetWriter::kMaxRow + 1 - 2;

// Only the date part is used; the time of a date-time is dropped.
std::string ddmmyyyy(const db::DateTime& d) {
  return calendar::formatDmy(d.year, d.month, d.day);
}

// Number of significant digits of a number's plain decimal text: from the
// first non-zero digit to the last non-zero digit. 0 for zero.
int significantDigits(std::string_view text) {
  // Example: "-0.00120" has its first non-zero digit '1' and its last '2', giving 2; "1.05" gives
  // 3, since the point is skipped and the inner zero counts.
  std::size_t first = text.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  std::size_t last = text.find_last_of("123456789");
  int digits = 0;
  for (std::size_t i = first; i <= last; ++i)
    if (text[i] >= '0' && text[i] <= '9') ++digits;
  return digits;
}

// A Number column's text of a double: at most 8 decimals and at most 15
// significant digits, trailing zeros dropped.
std::string numberColumnText(double v) {
  const double magnitude = std::fabs(v);
  // Infinities, NaN and magnitudes of 1e15 or more go to numberText, which gives them its own %g
  // form.
  if (!std::isfinite(v) || magnitude >= 1e15) return numberText(v);
  // Digits before the point: 1234.5 gives floor(3.09) + 1 = 4, so up to 11 decimals fit within 15
  // significant digits, capped at Decimal::kMaxScale. Below 1, no integer digit counts.
  const int integerDigits = magnitude >= 1 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1 : 0;
  const int decimals = std::clamp(kMaxExactDigits - integerDigits, 0, db::Decimal::kMaxScale);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string out = buf;
  // Zeros are stripped only after a point, so 100 stays 100 while "1234.50000000" becomes
  // "1234.5".
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // A small negative value prints as "-0.000..." and stripping leaves "-0", which is shown as 0.
  if (out == "-0") out = "0";
  return out;
}

// Puts the query's current row back where it was when an export began.
class RowKeeper {
 public:
  // recNo is captured before forEachRow calls first(). A value of 0 or less is restored by going
  // to the first row.
  explicit RowKeeper(db::Query& query) : query_(query), recNo_(query.recNo()) {}
  ~RowKeeper() {
    // The destructor may run while an export exception is unwinding; letting DbError escape here
    // would end the program instead of reporting that exception.
    try {
      if (recNo_ > 0)
        query_.setRecNo(recNo_);
      else
        query_.first();
    } catch (const db::DbError&) {
      // The row cannot be restored only when the query lost its rows (its
      // connection closed); the export's own result or failure stands.
    }
  }

 private:
  db::Query& query_;
  std::int64_t recNo_;
};

void requireOpen(const db::Query& query) {
  if (!query.active()) throw ExportError("La consulta no está abierta; no hay información para exportar.");
}

// Names are resolved once, so the row loop reads fields by index. Callers do this before building
// a writer, so an unknown column fails before any file is created.
std::vector<int> columnIndexes(db::Query& query, const std::vector<ExportColumn>& columns) {
  std::vector<int> indexes;
  indexes.reserve(columns.size());
  for (const auto& c : columns) {
    db::Field* f = query.findField(c.fieldName);
    if (f == nullptr) throw ExportError("La columna " + c.fieldName + " no existe en la consulta.");
    indexes.push_back(f->index());
  }
  return indexes;
}

// Walks every row of the query from the first, calling writeRow(), and
// reports progress. Returns the number of rows.
template <typename WriteRow>
std::int64_t forEachRow(db::Query& query, const ExportOptions& options, WriteRow&& writeRow) {
  std::int64_t rows = 0;
  query.first();
  while (!query.eof()) {
    // writeRow gets the zero-based number of the current row, before the count is incremented.
    writeRow(rows);
    ++rows;
    // With progressEvery 10000, calls come at 10000, 20000 and so on; rows after the last multiple
    // get no call.
    if (options.onProgress && options.progressEvery > 0 && rows % options.progressEvery == 0) options.onProgress(rows);
    query.next();
  }
  return rows;
}

// NULL leaves the cell absent; every other kind picks a number, boolean, date or text cell.
void writeXlsxCell(XlsxSheetWriter& sheet, int row, int col, const db::Value& value, DisplayFormat format) {
  using Kind = db::Value::Kind;
  switch (value.kind()) {
    case Kind::Null:
      return;
    case Kind::Integer: {
      // An integer over 15 significant digits, such as 123456789012345678, would lose digits in a
      // double, so it goes in as text.
      std::string text = std::to_string(value.integer());
      if (significantDigits(text) <= kMaxExactDigits)
        sheet.writeNumber(row, col, static_cast<double>(value.integer()));
      else
        sheet.writeText(row, col, text);
      return;
    }
    case Kind::Decimal: {
      // The decimal's exact plain text decides; past 15 digits the cell holds the column's
      // displayText instead of a number.
      std::string text = value.decimal().toPlainString();
      if (significantDigits(text) <= kMaxExactDigits)
        sheet.writeNumber(row, col, value.decimal().toDouble());
      else
        sheet.writeText(row, col, displayText(value, format));
      return;
    }
    case Kind::Double: {
      // A finite double goes through numberText and back through strtod, so the cell holds the
      // 15-digit rounding: 282765.75999999995 is stored as 282765.76. Infinities and NaN become
      // text.
      double v = value.real();
      if (std::isfinite(v))
        sheet.writeNumber(row, col, std::strtod(numberText(v).c_str(), nullptr));
      else
        sheet.writeText(row, col, value.toString());
      return;
    }
    case Kind::Boolean:
      sheet.writeBoolean(row, col, value.boolean());
      return;
    case Kind::DateTime:
      // Excel counts days from 1900; earlier dates can only be text.
      if (value.dateTime().year >= 1900)
        sheet.writeDate(row, col, value.dateTime());
      else
        sheet.writeText(row, col, ddmmyyyy(value.dateTime()));
      return;
    case Kind::Text:
      sheet.writeText(row, col, value.text());
      return;
  }
}

double columnWidth(const ExportColumn& column) {
  // Title length in code points plus 3. Date columns get at least 12. Everything is clamped to
  // 10..60, so a 4-character title's 7 becomes 10.
  double width = static_cast<double>(text::utf8Length(column.title)) + 3;
  if (column.format == DisplayFormat::Date) width = std::max(width, 12.0);
  return std::clamp(width, 10.0, 60.0);
}

// A column of the report export: the query's field by index, and its label.
struct ReportColumn {
  int index;
  std::string label;
};

// The report export of `columns` (see exportReportFile for the file's form).
std::int64_t writeReportFile(db::Query& query, std::string_view titleLine, const std::vector<ReportColumn>& columns,
                             const std::filesystem::path& path, const ExportOptions& options) {
  RowKeeper keeper(query);
  Utf16Writer out(path, options.writeFault);
  out.write(titleLine);
  out.endLine();
  // One buffer serves the header and every row; each row clears it before being built.
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Labels and values are joined with bare commas and never quoted.
    if (i > 0) line.push_back(',');
    line += columns[i].label;
  }
  out.write(line);
  out.endLine();
  std::int64_t rows = forEachRow(query, options, [&](std::int64_t) {
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line.push_back(',');
      line += plainText(query.field(columns[i].index).value());
    }
    out.write(line);
    out.endLine();
  });
  out.close();
  return rows;
}

}  // namespace

DisplayFormat displayFormatFromText(std::string_view format) {
  if (text::iequals(format, "DD/MM/YYYY")) return DisplayFormat::Date;
  // A text made only of '#', '0' and '.' is Number. The empty check is needed because
  // find_first_not_of on an empty text returns npos, which would otherwise make "" a Number.
  if (!format.empty() && format.find_first_not_of("#0.") == std::string_view::npos) return DisplayFormat::Number;
  return DisplayFormat::Plain;
}

// Date-times show dd/mm/yyyy only, decimals their exact plain text, and doubles depend on the
// format. Every other kind uses Value::toString.
std::string displayText(const db::Value& value, DisplayFormat format) {
  using Kind = db::Value::Kind;
  switch (value.kind()) {
    case Kind::DateTime:
      return ddmmyyyy(value.dateTime());
    case Kind::Decimal:
      return value.decimal().toPlainString();
    case Kind::Double:
      return format == DisplayFormat::Number ? numberColumnText(value.real()) : numberText(value.real());
    default:
      return value.toString();
  }
}

// Unlike displayText, this keeps the full DateTime::toString and always uses numberText for
// doubles.
std::string plainText(const db::Value& value) {
  using Kind = db::Value::Kind;
  switch (value.kind()) {
    case Kind::DateTime:
      return value.dateTime().toString();
    case Kind::Decimal:
      return value.decimal().toPlainString();
    case Kind::Double:
      return numberText(value.real());
    default:
      return value.toString();
  }
}

std::string numberText(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  // Negative zero prints as "-0" under %g and is written as "0".
  if (buf[0] == '-' && buf[1] == '0' && buf[2] == '\0') return "0";
  return buf;
}

std::int64_t exportXlsx(db::Query& query, const std::vector<ExportColumn>& columns, std::string_view title,
                        const std::filesystem::path& path, const ExportOptions& options) {
  // Checks run before the RowKeeper and the writer exist, so these failures leave the row
  // untouched and create no file.
  requireOpen(query);
  std::vector<int> indexes = columnIndexes(query, columns);
  RowKeeper keeper(query);
  XlsxSheetWriter sheet(path, options.writeFault);
  for (std::size_t c = 0; c < columns.size(); ++c) sheet.setColumnWidth(static_cast<int>(c), columnWidth(columns[c]));
  sheet.writeTitle(0, 0, title);
  for (std::size_t c = 0; c < columns.size(); ++c) sheet.writeHeading(1, static_cast<int>(c), columns[c].title);
  std::int64_t rows = forEachRow(query, options, [&](std::int64_t n) {
    // n is zero-based. The last allowed n is kMaxXlsxDataRows - 1, which lands on sheet row
    // kMaxRow. Throwing here leaves the sheet uncommitted, so no file appears.
    if (n >= kMaxXlsxDataRows)
      throw ExportError("La información excede el límite de filas de una hoja de Excel (" +
                        std::to_string(kMaxXlsxDataRows) + " filas); use la exportación a CSV.");
    // Sheet rows 0 and 1 hold the title and the headings.
    int row = static_cast<int>(n) + 2;
    for (std::size_t c = 0; c < columns.size(); ++c)
      writeXlsxCell(sheet, row, static_cast<int>(c), query.field(indexes[c]).value(), columns[c].format);
  });
  // close() commits the file; a row count is returned only after that succeeds.
  sheet.close();
  return rows;
}

std::int64_t exportCsv(db::Query& query, const std::vector<ExportColumn>& columns, std::string_view title,
                       const std::filesystem::path& path, const ExportOptions& options) {
  requireOpen(query);
  std::vector<int> indexes = columnIndexes(query, columns);
  RowKeeper keeper(query);
  CsvWriter csv(path, options.writeFault);
  csv.writeField(title);
  csv.endLine();
  for (const auto& c : columns) csv.writeField(c.title);
  csv.endLine();
  std::int64_t rows = forEachRow(query, options, [&](std::int64_t) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const db::Field& f = query.field(indexes[c]);
      // A NULL field becomes an empty field without going through displayText.
      csv.writeField(f.isNull() ? std::string() : displayText(f.value(), columns[c].format));
    }
    csv.endLine();
  });
  csv.close();
  return rows;
}

std::int64_t exportReportFile(db::Query& query, std::string_view titleLine, const std::vector<FieldLabel>& labels,
                              const std::filesystem::path& path, const ExportOptions& options) {
  requireOpen(query);
  std::vector<ReportColumn> columns;
  // Every field, in query order. The label search is case-insensitive and takes the first match.
  for (int i = 0; i < query.fieldCount(); ++i) {
    const std::string& name = query.field(i).fieldName();
    auto it = std::find_if(labels.begin(), labels.end(),
                           [&](const FieldLabel& l) { return text::iequals(l.fieldName, name); });
    columns.push_back({i, it != labels.end() ? it->label : name});
  }
  return writeReportFile(query, titleLine, columns, path, options);
}

std::int64_t exportReportFields(db::Query& query, std::string_view titleLine, const std::vector<FieldLabel>& fields,
                                const std::filesystem::path& path, const ExportOptions& options) {
  requireOpen(query);
  std::vector<ReportColumn> columns;
  for (const FieldLabel& f : fields) {
    db::Field* field = query.findField(f.fieldName);
    // A missing field throws before writeReportFile creates a file.
    if (!field) throw ExportError("La consulta no tiene el campo " + f.fieldName);
    columns.push_back({field->index(), f.label});
  }
  return writeReportFile(query, titleLine, columns, path, options);
}

}  // namespace orva::exports
