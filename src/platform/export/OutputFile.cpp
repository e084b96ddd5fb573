/*
 * Wraps base::CommittedFile so that each FileWriteError, whether from creation, a write or the
 * commit, reaches export callers as an ExportError with the same message.
 */
#include "platform/export/OutputFile.h"

#include "platform/export/GridExport.h"

namespace orva::exports {

OutputFile::OutputFile(const std::filesystem::path& path, std::optional<base::WriteFault> fault) {
  try {
    // Emplacing inside the try lets a creation failure be converted like the others.
    file_.emplace(path, fault);
  } catch (const base::FileWriteError& e) {
    throw ExportError(e.what());
  }
}

void OutputFile::write(std::string_view bytes) {
  try {
    file_->write(bytes);
  } catch (const base::FileWriteError& e) {
    throw ExportError(e.what());
  }
}

void OutputFile::commit() {
  try {
    file_->commit();
  } catch (const base::FileWriteError& e) {
    throw ExportError(e.what());
  }
}

}  // namespace orva::exports
