// A streaming CSV writer: UTF-8 with a byte order mark, fields separated by
// commas, CR LF after every line. Private to the export layer.
//
// Lines are written as they come; nothing but the output buffer is held. The
// file appears under its name only when close() has written it completely
// (OutputFile); a writer destroyed before leaves no file. One thread at a
// time. Errors throw ExportError.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export/OutputFile.h"

namespace orva::exports {

class CsvWriter {
 public:
  // Creates the file (replacing any at close) and writes the byte order mark.
  explicit CsvWriter(const std::filesystem::path& path, std::optional<base::WriteFault> fault = std::nullopt);

  // Appends one field to the current line, escaped.
  void writeField(std::string_view text);
  // Ends the current line with CR LF.
  void endLine();
  void close() { file_.commit(); }

  // The field as written: every double quote doubled, and the whole enclosed
  // in double quotes when it holds a double quote, a comma, a CR or a LF.
  static std::string escapeField(std::string_view text);
  // The same appended to `line` (no copy of a field that needs no quotes).
  static void appendField(std::string& line, std::string_view text);

 private:
  OutputFile file_;
  bool lineStarted_ = false;
};

}  // namespace orva::exports
