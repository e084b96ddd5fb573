// A streaming CSV writer: UTF-8 with a byte order mark, fields separated by
// commas, CR LF after every line. Private to the export layer.
//
// Lines are written as they come; nothing but the output buffer is held. One
// thread at a time. Errors throw ExportError.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/export/OutputFile.h"

namespace orva::exports {

class CsvWriter {
 public:
  // Creates the file (replacing any) and writes the byte order mark.
  explicit CsvWriter(const std::filesystem::path& path);

  // Appends one field to the current line, escaped.
  void writeField(std::string_view text);
  // Ends the current line with CR LF.
  void endLine();
  void close() { file_.close(); }

  // The field as written: every double quote doubled, and the whole enclosed
  // in double quotes when it holds a double quote, a comma, a CR or a LF.
  static std::string escapeField(std::string_view text);

 private:
  OutputFile file_;
  bool lineStarted_ = false;
};

}  // namespace orva::exports
