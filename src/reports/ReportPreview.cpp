#include "reports/ReportPreview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/report/ReportError.h"

namespace orva::reports {
namespace {

// Creates an empty file with a fresh random name; never returns a name that
// already existed.
std::filesystem::path newCacheFile(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::random_device device;
  std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
  for (int attempt = 0; attempt < 20; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "%016llx%08x.pdf", static_cast<unsigned long long>(random()),
                  static_cast<unsigned>(random() & 0xffffffffu));
    const std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  throw report::ReportError("No se pudo crear el archivo del reporte en la carpeta de la sesión.");
}

}  // namespace

PreviewDocument ExportarReportePDF(SessionReport& report, const report::FunctionTable& functions,
                                   const report::ReportRun& run, const std::filesystem::path& cacheFolder,
                                   const std::string& cacheUrl) {
  PreviewDocument doc;
  doc.path = newCacheFile(cacheFolder);
  try {
    doc.stats = report.exportPdf(functions, run, doc.path.string());  // closes the datasets either way
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(doc.path, ec);
    throw;
  }
  doc.url = cacheUrl + doc.path.filename().string();
  return doc;
}

}  // namespace orva::reports
