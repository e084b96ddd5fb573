// A loaded module library and its entry points (three, and optional ones for
// metrics and for the paths it answers at once).
//
// Loaded once by the host's main thread; proc() is called from any worker or
// network thread; writeMetrics() from any thread until terminate();
// answersAtOnce() from any thread; terminate() once at shutdown, after the
// last request.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/isapi/ExtensionAbi.h"

namespace orva::isapi {

class ExtensionModule {
 public:
  // Loads `library` and calls GetExtensionVersion. Throws std::runtime_error
  // with one line naming the file on failure.
  explicit ExtensionModule(const std::filesystem::path& library);
  ~ExtensionModule();
  ExtensionModule(const ExtensionModule&) = delete;
  ExtensionModule& operator=(const ExtensionModule&) = delete;

  const std::string& description() const { return description_; }
  int proc(ExtControlBlock* ecb) const { return proc_(ecb); }
  // Appends the module's metrics (its optional WriteExtensionMetrics); nothing
  // when it exports none or after terminate().
  void writeMetrics(std::string& out) const;
  // Whether the module named `path` as quick (its optional
  // GetExtensionQuickPaths): its GET and HEAD answers may be made on the
  // thread that read the request.
  bool answersAtOnce(std::string_view path) const {
    for (const auto& p : quickPaths_)
      if (p == path) return true;
    return false;
  }
  // Calls TerminateExtension (once); the library is unloaded at destruction.
  void terminate();

 private:
  void* handle_ = nullptr;
  ExtHttpProcFn proc_ = nullptr;
  ExtTerminateFn terminate_ = nullptr;
  ExtMetricsFn metrics_ = nullptr;  // optional
  std::atomic<bool> terminated_{false};
  std::string description_;
  std::vector<std::string> quickPaths_;  // set at load, read-only afterwards
};

}  // namespace orva::isapi
