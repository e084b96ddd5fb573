#include "session/ModuleFiles.h"

#include <stdexcept>

#ifndef ORVA_FILE_VERSION
#define ORVA_FILE_VERSION ""
#endif

namespace orva::session {

namespace {

// Raised whenever a picture changes, so that browsers holding the earlier
// one (built-in files are cached for a day) fetch it again.
constexpr const char* kPictureRevision = "4";

}  // namespace

std::string moduleVersion() {
  std::string v = ORVA_FILE_VERSION;
  return v.empty() ? "Versión no disponible" : v;
}

std::string toolbarPictureFile(int index) {
  if (index < 0 || index >= kToolbarPictureCount)
    throw std::out_of_range("no hay imagen de barra de herramientas " + std::to_string(index));
  return "toolbar-" + std::to_string(index) + ".png";
}

std::string toolbarPictureUrl(int index) {
  return builtinFileUrl(toolbarPictureFile(index));
}

std::string builtinFileUrl(const std::string& file) {
  return "/files/" + file + "?v=" + kPictureRevision;
}

}  // namespace orva::session
