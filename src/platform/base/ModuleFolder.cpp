#include "platform/base/ModuleFolder.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace orva::base {
namespace {

std::mutex gMutex;

// Under gMutex. Function-local statics: the module library names its file
// from a static initialiser of its own, which may run before this file's
// globals are constructed.
std::filesystem::path& pathStorage() {
  static std::filesystem::path path;
  return path;
}
std::string& fileNameStorage() {
  static std::string name = "module.so";
  return name;
}

std::filesystem::path findLoadedPath() {
  Dl_info info{};
  // Any address inside this library identifies it; dli_fname is the path the
  // library was loaded by, so a link in a module folder keeps that folder.
  if (dladdr(reinterpret_cast<void*>(&findLoadedPath), &info) != 0 && info.dli_fname)
    return std::filesystem::absolute(info.dli_fname);
  return std::filesystem::current_path() / fileNameStorage();
}

}  // namespace

std::filesystem::path modulePath() {
  std::lock_guard lock(gMutex);
  std::filesystem::path& path = pathStorage();
  if (path.empty()) path = findLoadedPath();
  return path;
}

std::filesystem::path moduleFolder() {
  return modulePath().parent_path();
}

void setModulePath(const std::filesystem::path& path) {
  std::lock_guard lock(gMutex);
  pathStorage() = std::filesystem::absolute(path);
}

void setModuleFileName(const std::string& name) {
  std::lock_guard lock(gMutex);
  fileNameStorage() = name;
}

}  // namespace orva::base
