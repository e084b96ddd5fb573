/*
 * Holds the process's single server module and routes each request: first the module's HTTP
 * command hook, then "/files/" static files with built-in fallbacks, then the session dispatcher,
 * and 404 otherwise. ensureServerModule creates the module once and publishes it through an atomic
 * pointer, so later requests skip the lock. A failed creation is remembered, and every request
 * then gets a 500 page. terminate runs the shutdown hook, unpublishes the module and destroys it.
 * reportFailure turns an escaped exception into a logged reference and the text the browser sees.
 */
#include "platform/ui/WebApplication.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <iostream>

#include "platform/base/ModuleFolder.h"
#include "platform/ui/StaticFiles.h"

namespace orva::ui {

// The reference is the UTC time to the second plus a process-wide counter, so two failures in the
// same second still get distinct references. The full text always goes to the log; only a
// UserError's own text reaches the browser.
std::string reportFailure(const std::exception& e) {
  static std::atomic<unsigned> counter{0};
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string reference = std::string(stamp) + "-" + std::to_string(++counter);
  std::cerr << "Error [" << reference << "]: " << e.what() << std::endl;
  if (dynamic_cast<const UserError*>(&e)) return e.what();
  return "No fue posible completar la operación. El detalle quedó en el registro del servidor (referencia " +
         reference + ").";
}

namespace {

// Removes everything inside `folder` (not the folder itself). What cannot go
// is named in the log and left: the start goes on (the names are random, so
// a leftover is never served to a new session).
void sweepTempFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // The error_code overloads keep an absent or unreadable folder from throwing out of
  // server-module creation.
  if (ec) return;  // no temp folder yet: nothing to sweep
  int removed = 0;
  for (const auto& entry : it) {
    std::error_code rc;
    // Each entry gets its own error code, so a failure is logged and the loop moves on to the next
    // entry.
    std::filesystem::remove_all(entry.path(), rc);
    if (rc)
      std::cerr << "No se pudo borrar " << entry.path().string() << " de una ejecución anterior: " << rc.message()
                << std::endl;
    else
      ++removed;
  }
  if (removed > 0)
    std::cerr << "Carpeta temporal " << folder.string() << ": " << removed
              << (removed == 1 ? " resto borrado" : " restos borrados") << " de una ejecución anterior" << std::endl;
}

}  // namespace

WebApplication& WebApplication::instance() {
  static WebApplication app;
  return app;
}

void WebApplication::registerServerModuleClass(ServerModuleFactory factory) {
  std::lock_guard lock(createMutex_);
  factory_ = std::move(factory);
}

void WebApplication::setSessionDispatcher(SessionDispatcher dispatcher) {
  std::lock_guard lock(createMutex_);
  dispatcher_ = std::move(dispatcher);
}

void WebApplication::registerBuiltinFile(std::string relative, std::string contentType,
                                         std::function<std::string()> bytes) {
  std::lock_guard lock(createMutex_);
  builtins_[std::move(relative)] = {std::move(contentType), std::move(bytes)};
}

void WebApplication::setShutdownHook(std::function<void()> hook) {
  std::lock_guard lock(createMutex_);
  shutdownHook_ = std::move(hook);
}

std::filesystem::path WebApplication::filesFolder() const {
  // Reads the published pointer without the lock; before a module exists, kDefaultPackagesRoot is
  // used instead.
  const ServerModuleBase* module = ready_.load();
  return moduleSubfolder(module ? module->UniPackagesRoot : std::string(kDefaultPackagesRoot));
}

std::filesystem::path moduleSubfolder(std::string_view setting) {
  while (!setting.empty() && (setting.back() == '/' || setting.back() == '\\')) setting.remove_suffix(1);
  // Trailing '/' and '\' are stripped first, so the setting "files/" names moduleFolder()/files.
  return base::moduleFolder() / setting;
}

ServerModuleBase* WebApplication::ensureServerModule(std::string* error) {
  // Fast path: this acquire load pairs with the release store below, so a thread that sees the
  // pointer also sees the fully created module.
  if (ServerModuleBase* m = ready_.load(std::memory_order_acquire)) return m;
  std::lock_guard lock(createMutex_);
  // creationTried_ makes creation run at most once until terminate() resets it; after a failure,
  // later callers get nullptr and the stored error without a retry.
  if (!creationTried_) {
    creationTried_ = true;
    try {
      if (!factory_) throw std::runtime_error("no hay un módulo de servidor registrado");
      auto module = factory_();
      // The order is BeforeInit, Create, the temp sweep, and only then publication. If any step
      // throws, the local unique_ptr destroys the module and nothing is published.
      module->UniGUIServerModuleBeforeInit();
      module->UniGUIServerModuleCreate();
      sweepTempFolder(moduleSubfolder(module->TempFolder));
      serverModule_ = std::move(module);
      ready_.store(serverModule_.get(), std::memory_order_release);
    } catch (const std::exception& e) {
      creationError_ = e.what();
    }
  }
  // On success creationError_ is still empty, so the caller's error string is cleared.
  if (error) *error = creationError_;
  return serverModule_.get();
}

void WebApplication::start() {
  std::string error;
  if (!ensureServerModule(&error)) throw std::runtime_error("no se pudo crear el módulo de servidor: " + error);
}

ServerModuleBase* WebApplication::serverModule() {
  return ensureServerModule(nullptr);
}

void WebApplication::handle(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  ServerModuleBase* module = ensureServerModule(&error);
  if (!module) {
    std::cerr << "No se pudo iniciar el módulo: " << error << std::endl;
    response.setText(500, "No se pudo iniciar el módulo. El detalle quedó en el registro del servidor.");
    return;
  }
  try {
    bool handled = false;
    module->UniGUIServerModuleHTTPCommand(request, response, handled);
    if (handled) return;

    static constexpr std::string_view kFilesPrefix = "/files/";
    if (std::string_view(request.path).substr(0, kFilesPrefix.size()) == kFilesPrefix) {
      const std::string relative = request.path.substr(kFilesPrefix.size());
      serveStaticFile(filesFolder(), relative, request, response);
      // publicFile is set only on a 200 answer, to the file's path inside the files folder.
      if (response.status == 200) response.publicFile = (filesFolder() / relative).string();
      // Set once at load, before the first request: read without the lock.
      if (response.status == 404 && builtins_.count(relative) && request.method == "GET") {
        const BuiltinFile& file = builtins_.at(relative);
        // A built-in answers only a GET that the folder lookup answered with 404. The response is
        // rebuilt from scratch so the 404's text and headers are dropped, with no charset and a
        // one-day cache.
        response = HttpResponse();
        response.contentType = file.contentType;
        response.charset.clear();
        response.body = file.bytes();
        response.addHeader("Cache-Control", "public, max-age=86400");
      }
      return;
    }
    // Set once at load, before the first request: read without the lock.
    if (dispatcher_) {
      dispatcher_(request, response);
      return;
    }
    response.setText(404, "Recurso no encontrado: " + request.path);
  } catch (const std::exception& e) {
    // Discards whatever a handler had written before it threw, so the error page is the whole
    // answer.
    response = HttpResponse();
    response.status = 500;
    response.body = renderTemplate(module->ExceptionTemplate, reportFailure(e), "/");
  } catch (...) {
    response = HttpResponse();
    response.status = 500;
    // A non-standard exception gets a fixed text and no log line.
    response.body = renderTemplate(module->ExceptionTemplate, "Error desconocido", "/");
  }
}

void WebApplication::terminate() {
  // The hook runs outside createMutex_ while the module is still published, so sessions can end
  // while their server module is still alive.
  if (shutdownHook_) shutdownHook_();
  std::unique_ptr<ServerModuleBase> module;
  {
    std::lock_guard lock(createMutex_);
    // Unpublishing first sends later requests to the locked path. Resetting creationTried_ lets a
    // later request create a new module.
    ready_.store(nullptr);
    module = std::move(serverModule_);
    creationTried_ = false;
  }
  // UniGUIServerModuleDestroy runs outside the lock, and the unique_ptr then deletes the module
  // when the function ends.
  if (module) module->UniGUIServerModuleDestroy();
}

}  // namespace orva::ui
