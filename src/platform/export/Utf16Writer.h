// A streaming writer of UTF-16LE text without a byte order mark, CR LF line
// ends; private to the export layer. Text comes in as UTF-8; a malformed byte
// becomes U+FFFD. The file appears under its name only at close()
// (OutputFile). One thread at a time. Errors throw ExportError.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export/OutputFile.h"

namespace orva::exports {

class Utf16Writer {
 public:
  // Creates the file (replacing any at close); writes nothing yet.
  explicit Utf16Writer(const std::filesystem::path& path, std::optional<base::WriteFault> fault = std::nullopt)
      : file_(path, fault) {}

  void write(std::string_view utf8);
  // CR LF as the code units 0x000D 0x000A.
  void endLine();
  void close() { file_.commit(); }

  // UTF-8 as UTF-16LE bytes (surrogate pairs above U+FFFF).
  static std::string toUtf16Le(std::string_view utf8);

 private:
  OutputFile file_;
};

}  // namespace orva::exports
