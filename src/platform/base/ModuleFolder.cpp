#include "platform/base/ModuleFolder.h"

#include <dlfcn.h>

#include <mutex>

namespace orva::base {
namespace {

std::mutex gMutex;
std::filesystem::path gPath;

std::filesystem::path findLoadedPath() {
  Dl_info info{};
  // Any address inside this library identifies it; dli_fname is the path the
  // library was loaded by, so a link in a module folder keeps that folder.
  if (dladdr(reinterpret_cast<void*>(&findLoadedPath), &info) != 0 && info.dli_fname)
    return std::filesystem::absolute(info.dli_fname);
  return std::filesystem::current_path() / "orva.so";
}

}  // namespace

std::filesystem::path modulePath() {
  std::lock_guard lock(gMutex);
  if (gPath.empty()) gPath = findLoadedPath();
  return gPath;
}

std::filesystem::path moduleFolder() {
  return modulePath().parent_path();
}

void setModulePath(const std::filesystem::path& path) {
  std::lock_guard lock(gMutex);
  gPath = std::filesystem::absolute(path);
}

}  // namespace orva::base
