// The one server-wide module of the process.
//
// Created by the web framework on the first request (BeforeInit reads the
// connection-settings files, Create sets messages, page templates and
// time-outs) and destroyed at unload. The connection settings are written
// before the first session and read-only afterwards; CurrentTheme and the
// time-outs are shared by all sessions and safe under concurrent requests.
// The HTTPCommand hook is given at construction and only read afterwards, from
// any request thread. Reached from everywhere through UniServerModule().
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/ui/ServerModuleBase.h"
#include "server/ConnectionSettingsFile.h"

namespace orva::server {

class TUniServerModule : public ui::ServerModuleBase {
 public:
  // What answers the plain HTTP requests of the HTTPCommand event (the
  // application passes the JSON API's handler): it sets `handled` and fills
  // the response for the requests it takes.
  using HTTPCommandHook =
      std::function<void(const ui::HttpRequest& request, ui::HttpResponse& response, bool& handled)>;

  // Without a hook the HTTPCommand event handles nothing: every request goes
  // on to the sessions.
  explicit TUniServerModule(HTTPCommandHook httpCommand = {});

  void UniGUIServerModuleBeforeInit() override;
  void UniGUIServerModuleCreate() override;
  void UniGUIServerModuleDestroy() override;
  void UniGUIServerModuleHTTPCommand(const ui::HttpRequest& request, ui::HttpResponse& response,
                                     bool& handled) override;

  // Time-outs in milliseconds. Create sets kSessionTimeoutMs and
  // kAjaxTimeoutMs; a long process raises both to kLongProcessTimeoutMs;
  // RestaurarTimeouts lowers them to kRestoredSessionTimeoutMs and
  // kRestoredAjaxTimeoutMs (server-wide, not the values of Create).
  static constexpr int kSessionTimeoutMs = 2 * 60 * 60 * 1000;
  static constexpr int kAjaxTimeoutMs = 45 * 60 * 1000;
  static constexpr int kLongProcessTimeoutMs = 60 * 60 * 1000;
  static constexpr int kRestoredSessionTimeoutMs = 10 * 60 * 1000;
  static constexpr int kRestoredAjaxTimeoutMs = 60 * 1000;

  // Raise the time-outs before a long process of the current session, and
  // lower them afterwards; each also sends the matching Ext.Ajax.timeout
  // script to the current session's browser.
  void AjustarTimeoutsParaProcesoLargo();
  void RestaurarTimeouts();

  // Settings files beside the module (base name + ".cfg" / ".enc").
  void EncriptarArchivoConfiguracion();
  void LeerArchivoConfiguracion(std::string& database, std::string& server, std::string& user, std::string& password);

  // Theme of new sessions; the last value written wins.
  std::string CurrentTheme() const;
  void SetCurrentTheme(const std::string& theme);

  bool FConexionConfigurada = false;
  std::string FDataBase;
  std::string FServer;
  std::string FUser;
  std::string FPassword;
  // The most rows one session's queries may hold together (0: no limit), from
  // the deployment settings.
  std::int64_t SessionMaxRows = 0;

  std::filesystem::path plainSettingsPath() const;
  std::filesystem::path encryptedSettingsPath() const;

 private:
  SettingsFileKey settingsKey() const;

  const HTTPCommandHook httpCommand_;
  mutable std::mutex themeMutex_;
  std::string currentTheme_;
};

// The process-wide server module (created by the framework on first use);
// nullptr if its creation failed.
TUniServerModule* UniServerModule();

// Registers TUniServerModule with the framework (called once at module load);
// the module it creates passes plain HTTP requests to `httpCommand`.
void registerServerModule(TUniServerModule::HTTPCommandHook httpCommand = {});

}  // namespace orva::server
