#include "platform/export/CsvWriter.h"

namespace orva::exports {

CsvWriter::CsvWriter(const std::filesystem::path& path) : file_(path) {
  file_.write("\xEF\xBB\xBF");
}

std::string CsvWriter::escapeField(std::string_view text) {
  if (text.find_first_of("\",\r\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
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
