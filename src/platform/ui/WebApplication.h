// The web framework's process-wide core: creates the server module at the
// module's start (or on the first request), passes every request through its
// HTTP command hook, and serves what the hook leaves: static files under
// "/files/" and browser sessions.
//
// Creating the server module empties its temp folder: the cache folders of
// the sessions of an earlier run (ended, or cut by a killed process with
// partial files in them) are of no use to anyone, since no session outlives
// the process.
//
// One instance per process (instance()); handle() is called concurrently from
// the host's worker threads. The server module is created once under a lock;
// if its creation fails, every request is answered with an error page.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"
#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/UserError.h"

namespace orva::ui {

class WebApplication {
 public:
  using ServerModuleFactory = std::function<std::unique_ptr<ServerModuleBase>()>;
  // Answers a request that neither the hook nor the static files took.
  using SessionDispatcher = std::function<void(const HttpRequest&, HttpResponse&)>;

  static WebApplication& instance();

  // Registration, done once when the module is loaded, before the first request.
  void registerServerModuleClass(ServerModuleFactory factory);
  void setSessionDispatcher(SessionDispatcher dispatcher);
  // A file served under "/files/<relative>" when the files folder has none of
  // that name (pictures the module draws itself).
  void registerBuiltinFile(std::string relative, std::string contentType, std::function<std::string()> bytes);
  // Runs at unload before the server module is destroyed (ending sessions).
  void setShutdownHook(std::function<void()> hook);

  // Creates the server module now rather than on the first request (the
  // module's start). Throws std::runtime_error naming the cause when its
  // creation fails.
  void start();

  // Answers one request. Never throws.
  void handle(const HttpRequest& request, HttpResponse& response);

  // Destroys the server module (at unload, after the last request).
  void terminate();

  // The server module, created on first use; nullptr when creation failed or
  // nothing is registered.
  ServerModuleBase* serverModule();

  // Folder the static files are served from: the server module's
  // UniPackagesRoot inside the module folder (moduleFolder()/files when no
  // server module exists).
  std::filesystem::path filesFolder() const;

 private:
  WebApplication() = default;
  ServerModuleBase* ensureServerModule(std::string* error);

  std::mutex createMutex_;
  std::unique_ptr<ServerModuleBase> serverModule_;
  std::atomic<ServerModuleBase*> ready_{nullptr};
  std::string creationError_;
  bool creationTried_ = false;
  ServerModuleFactory factory_;
  SessionDispatcher dispatcher_;
  struct BuiltinFile {
    std::string contentType;
    std::function<std::string()> bytes;
  };
  std::map<std::string, BuiltinFile> builtins_;
  std::function<void()> shutdownHook_;
};

// The framework's report of a failure that escaped a handler: writes its text
// to the host's error output (the service's log) under a reference such as
// "20261215-101500-3" and returns the sentence the browser shows, which names
// that reference and never the failure's own text (it may name server paths
// or carry statements). A UserError is the exception: its text was written
// for the person at the browser and is shown as it is (and logged too).
// Any thread.
std::string reportFailure(const std::exception& e);

// A folder named by a server-module setting ("temp/", "files/"), inside the
// module folder.
std::filesystem::path moduleSubfolder(std::string_view setting);

}  // namespace orva::ui
