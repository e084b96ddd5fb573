// A streaming writer of UTF-16LE text without a byte order mark, CR LF line
// ends; private to the export layer. Text comes in as UTF-8; a malformed byte
// becomes U+FFFD. One thread at a time. Errors throw ExportError.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/export/OutputFile.h"

namespace orva::exports {

class Utf16Writer {
 public:
  // Creates the file (replacing any); writes nothing yet.
  explicit Utf16Writer(const std::filesystem::path& path) : file_(path) {}

  void write(std::string_view utf8);
  // CR LF as the code units 0x000D 0x000A.
  void endLine();
  void close() { file_.close(); }

  // UTF-8 as UTF-16LE bytes (surrogate pairs above U+FFFF).
  static std::string toUtf16Le(std::string_view utf8);

 private:
  OutputFile file_;
};

}  // namespace orva::exports
