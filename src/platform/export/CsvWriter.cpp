/*
 * Writes CSV through an OutputFile. The constructor writes the UTF-8 byte order mark first.
 * writeField puts a comma before every field of a line except the first. endLine ends the line
 * with CR LF and resets that state.
 */
#include "platform/export/CsvWriter.h"

namespace orva::exports {

CsvWriter::CsvWriter(const std::filesystem::path& path, std::optional<base::WriteFault> fault) : file_(path, fault) {
  file_.write("\xEF\xBB\xBF");
}

void CsvWriter::appendField(std::string& line, std::string_view text) {
  // Most values need no quoting: they go in as they are.
  if (text.find_first_of("\",\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    // Each quote is doubled inside the enclosing quotes: a"b becomes "a""b".
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

std::string CsvWriter::escapeField(std::string_view text) {
  std::string out;
  appendField(out, text);
  return out;
}

void CsvWriter::writeField(std::string_view text) {
  if (lineStarted_) file_.write(",");
  lineStarted_ = true;
  file_.write(escapeField(text));
}

void CsvWriter::endLine() {
  file_.write("\r\n");
  lineStarted_ = false;
}

}  // namespace orva::exports
