#include "platform/export/OutputFile.h"

#include <cerrno>
#include <cstring>

#include "platform/export/GridExport.h"

namespace orva::exports {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr)
    throw ExportError("No fue posible crear el archivo " + path.string() + ": " + std::strerror(errno));
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

OutputFile::~OutputFile() {
  // Only reached with an open file when an export failed; that failure is
  // what gets reported, so an error while closing adds nothing.
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw ExportError("No fue posible escribir el archivo " + path_.string() + ": " + std::strerror(errno));
}

void OutputFile::close() {
  if (file_ == nullptr) return;
  bool failed = std::ferror(file_) != 0;
  failed = (std::fclose(file_) != 0) || failed;
  file_ = nullptr;
  if (failed) throw ExportError("No fue posible terminar de escribir el archivo " + path_.string());
}

}  // namespace orva::exports
