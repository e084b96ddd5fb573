#include "demo/DemoReportTemplates.h"

#include <cstddef>
#include <string_view>

namespace orva::demo {

// The XML files of demo/templates, built into the binary (cmake/EmbedFiles.cmake).
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

std::string demoReportTemplate(const std::string& reportName) {
  // "RepEntradasTempxPeriodo.fr3" is kept as "RepEntradasTempxPeriodo.xml".
  const std::string_view stem = std::string_view(reportName).substr(0, reportName.rfind('.'));
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const std::string_view name = kEmbeddedFiles[i].name;
    if (name.size() == stem.size() + 4 && name.substr(0, stem.size()) == stem && name.substr(stem.size()) == ".xml")
      return std::string(kEmbeddedFiles[i].bytes);
  }
  return {};
}

}  // namespace orva::demo
