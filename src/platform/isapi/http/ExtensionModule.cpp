/*
 * Loads a module library with dlopen, resolves its entry points by name and checks the module
 * before any request is served. The version entry must succeed and report EXT_ABI_VERSION; any
 * failure closes the library and throws. The metrics and quick-path entries may be absent, and
 * quick paths are collected once through a callback, keeping only those that start with '/'. An
 * atomic flag lets the host's shutdown and the destructor share terminate() while
 * TerminateExtension runs at most once, and the destructor unloads the library after it.
 */
#include "platform/isapi/http/ExtensionModule.h"

#include <dlfcn.h>

#include <stdexcept>

namespace orva::isapi {

ExtensionModule::ExtensionModule(const std::filesystem::path& library) {
  // RTLD_LOCAL keeps the module's symbols to itself; no absolute path lookup is
  // done, so the module's folder is the folder it was named in.
  handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error("no se puede cargar el módulo " + library.string() + ": " + dlerror());
  // The version entry is needed only here, so it is not kept.
  auto version = reinterpret_cast<ExtGetVersionFn>(dlsym(handle_, "GetExtensionVersion"));
  proc_ = reinterpret_cast<ExtHttpProcFn>(dlsym(handle_, "HttpExtensionProc"));
  terminate_ = reinterpret_cast<ExtTerminateFn>(dlsym(handle_, "TerminateExtension"));
  metrics_ = reinterpret_cast<ExtMetricsFn>(dlsym(handle_, "WriteExtensionMetrics"));
  // The metrics entry is optional and is not checked.
  if (!version || !proc_ || !terminate_) {
    dlclose(handle_);
    throw std::runtime_error("el módulo " + library.string() + " no exporta los tres puntos de entrada");
  }
  ExtVersion info{};
  const int status = version(&info);
  // The module may fill the whole array without a terminator; forcing one keeps the reads below
  // within the array.
  info.description[sizeof(info.description) - 1] = '\0';
  if (status != EXT_STATUS_SUCCESS) {
    const std::string reason = info.description;
    dlclose(handle_);
    throw std::runtime_error("el módulo " + library.string() + " rechazó la carga" +
                             (reason.empty() ? std::string() : ": " + reason));
  }
  if (info.version != EXT_ABI_VERSION) {
    dlclose(handle_);
    throw std::runtime_error("el módulo " + library.string() + " es de otra versión");
  }
  description_ = info.description;
  if (auto quick = reinterpret_cast<ExtQuickPathsFn>(dlsym(handle_, "GetExtensionQuickPaths"))) {
    std::vector<std::string> paths;
    // A captureless lambda converts to a plain function pointer, and sink is the paths vector.
    quick([](void* sink, const char* data,
             size_t size) { static_cast<std::vector<std::string>*>(sink)->emplace_back(data, size); },
          &paths);
    for (auto& p : paths)
      if (!p.empty() && p.front() == '/') quickPaths_.push_back(std::move(p));
  }
}

void ExtensionModule::writeMetrics(std::string& out) const {
  // After terminate, the module is never asked for metrics.
  if (!metrics_ || terminated_) return;
  metrics_([](void* sink, const char* data, size_t size) { static_cast<std::string*>(sink)->append(data, size); },
           &out);
}

void ExtensionModule::terminate() {
  if (terminated_.exchange(true)) return;
  terminate_(0);
}

ExtensionModule::~ExtensionModule() {
  terminate();
  // The library is unloaded only after TerminateExtension has run.
  dlclose(handle_);
}

}  // namespace orva::isapi
