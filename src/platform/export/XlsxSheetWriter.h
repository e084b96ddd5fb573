// A one-sheet Excel workbook written row by row; private to the export layer.
//
// Wraps the workbook library in constant-memory mode: cells must be written
// in row order (all cells of a row before any cell of a later row), and only
// the current row is held in memory. close() writes the workbook under a
// temporary name and puts it under its own name once complete
// (base::CommittedFile); the destructor leaves no file of an unclosed
// workbook. One thread at a time. Errors throw ExportError.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/CommittedFile.h"
#include "platform/db/DateTime.h"

namespace orva::exports {

class XlsxSheetWriter {
 public:
  // Largest row index (0-based) a sheet has.
  static constexpr int kMaxRow = 1048575;

  explicit XlsxSheetWriter(const std::filesystem::path& path, std::optional<base::WriteFault> fault = std::nullopt);
  ~XlsxSheetWriter();
  XlsxSheetWriter(const XlsxSheetWriter&) = delete;
  XlsxSheetWriter& operator=(const XlsxSheetWriter&) = delete;

  // Column width in characters; call before writing cells.
  void setColumnWidth(int col, double width);

  // Text cell (UTF-8); texts longer than Excel's 32,767 characters are cut.
  void writeText(int row, int col, std::string_view text);
  void writeTitle(int row, int col, std::string_view text);    // bold, larger
  void writeHeading(int row, int col, std::string_view text);  // bold
  void writeNumber(int row, int col, double value);
  void writeBoolean(int row, int col, bool value);
  // A date cell formatted dd/mm/yyyy (the time of day kept in the value).
  void writeDate(int row, int col, const db::DateTime& value);

  // Writes out the workbook. Throws ExportError.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::exports
