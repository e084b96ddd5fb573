// A file of an export, written under a temporary name and put under its own
// name only when complete (base::CommittedFile); private to the export layer.
//
// The constructor creates the temporary file; commit() writes everything
// out, syncs it and renames it; the destructor removes a file that was not
// committed (a failed export leaves nothing behind). One thread at a time.
// Errors throw ExportError.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/base/CommittedFile.h"

namespace orva::exports {

class OutputFile {
 public:
  // Throws ExportError when the file cannot be created.
  explicit OutputFile(const std::filesystem::path& path, std::optional<base::WriteFault> fault = std::nullopt);

  // Throws ExportError on a write error.
  void write(std::string_view bytes);
  // Throws ExportError when the data could not be written out.
  void commit();

 private:
  std::optional<base::CommittedFile> file_;
};

}  // namespace orva::exports
