#include "reports/ReportPreview.h"

#include <cstdio>
#include <random>

#include "platform/report/ReportError.h"

namespace orva::reports {
namespace {

// A fresh random name in the folder (created when missing) that no file has
// yet. The document is written under a temporary name and renamed to it only
// when complete, so that nothing exists under this name before then.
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
    if (!std::filesystem::exists(path, ec) && !ec) return path;
  }
  throw report::ReportError("No se pudo crear el archivo del reporte en la carpeta de la sesión.");
}

}  // namespace

PreviewDocument ExportarReportePDF(SessionReport& report, const report::FunctionTable& functions,
                                   const report::ReportRun& run, const std::filesystem::path& cacheFolder,
                                   const std::string& cacheUrl) {
  PreviewDocument doc;
  doc.path = newCacheFile(cacheFolder);
  // Closes the datasets either way; a failure leaves no file.
  doc.stats = report.exportPdf(functions, run, doc.path.string());
  doc.url = cacheUrl + doc.path.filename().string();
  return doc;
}

}  // namespace orva::reports
