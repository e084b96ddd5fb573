/*
 * Implements the process's server module. The constructor sets the form's defaults. BeforeInit
 * turns the plain settings file into the encrypted one and loads the four connection values into
 * FDataBase, FServer, FUser and FPassword. Create then sets the messages, page templates and
 * time-outs from the class constants and the deployment settings. The time-out pair changes the
 * server-wide values and sends the matching Ext.Ajax.timeout to the current session's browser.
 * registerServerModule gives the framework a factory that copies the HTTPCommand hook into each
 * module it builds.
 */
#include "server/TUniServerModule.h"

#include <iostream>
#include <utility>

#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/db/ConnectionManager.h"
#include "platform/ui/CurrentSession.h"
#include "platform/ui/WebApplication.h"

namespace orva::server {
namespace {

// The framework's debug output.
void debugOutput(const std::string& line) {
  // std::endl flushes, so each debug line shows at once even if the process stops right after.
  std::cerr << line << std::endl;
}

// The browser's request time-out, kept equal to the server's.
std::string ajaxTimeoutScript(int milliseconds) {
  // For kLongProcessTimeoutMs (3,600,000) this yields "Ext.Ajax.timeout = 3600000;".
  return "Ext.Ajax.timeout = " + std::to_string(milliseconds) + ";";
}

}  // namespace

// The hook is moved into a const member, so it cannot change after construction. The session
// time-out of 3,600,000 ms and the Ajax time-out of 2,700,000 ms set below are replaced by
// kSessionTimeoutMs and kAjaxTimeoutMs once Create runs.
TUniServerModule::TUniServerModule(HTTPCommandHook httpCommand) : httpCommand_(std::move(httpCommand)) {
  // Settings of the module's form; Create overrides some of them.
  TempFolder = "temp/";
  UniPackagesRoot = "files/";
  Title = "ORVA Pradel 24";
  SetSessionTimeout(3600000);
  SetAjaxTimeout(2700000);
  MaxSessions = 300;
  MaxRequests = 100;
  MaxAliveSecs = 200;
  TerminateMessage = "Sesión web finalizada.";
  LoadingMessage = "Cargando...";
  UnavailableErrMsg = "Error de comunicación";
  InvalidSessionMessage = "Sesión inválida o sesión caducada.";
  TerminateTemplate = {
      "<html>",
      "<body bgcolor=\"#dfe8f6\">",
      "<p style=\"text-align:center;color:#0000A0\">[###message###]</p>",
      "<p style=\"text-align:center;color:#A05050\"><a href=\"[###url###]\">Reiniciar aplicación</a></p>",
      "</body>",
      "</html>",
  };
}

std::filesystem::path TUniServerModule::plainSettingsPath() const {
  // replace_extension swaps only the last extension, so a module path "srv/modulo.bin" gives
  // "srv/modulo.cfg"; a path without an extension gets ".cfg" appended.
  auto p = base::modulePath();
  return p.replace_extension(".cfg");
}

std::filesystem::path TUniServerModule::encryptedSettingsPath() const {
  auto p = base::modulePath();
  return p.replace_extension(".enc");
}

// Read from the deployment settings on every call, so both files always use the current key and
// IV.
SettingsFileKey TUniServerModule::settingsKey() const {
  const auto& d = config::DeploymentSettings::current();
  return {d.settingsKey, d.settingsIv};
}

void TUniServerModule::EncriptarArchivoConfiguracion() {
  // The result saying whether the plain file was deleted is dropped; BeforeInit checks whether the
  // file still exists instead.
  encryptSettingsFile(plainSettingsPath(), encryptedSettingsPath(), settingsKey());
}

void TUniServerModule::LeerArchivoConfiguracion(std::string& database, std::string& server, std::string& user,
                                                std::string& password) {
  // Starting from the caller's values matters only when the file is absent, which leaves them as
  // they were; an undecryptable file yields four empty values.
  ConnectionSettings s{database, server, user, password};
  bool undecryptable = false;
  readSettingsFile(encryptedSettingsPath(), settingsKey(), s, &undecryptable);
  // A wrong key is not an error: it goes to the debug output only, and the caller still receives
  // the empty values.
  if (undecryptable)
    debugOutput("El archivo " + encryptedSettingsPath().string() + " no se descifra con la clave configurada");
  database = s.database;
  server = s.server;
  user = s.user;
  password = s.password;
}

void TUniServerModule::UniGUIServerModuleBeforeInit() {
  try {
    FPassword.clear();
    // A deletion that failed leaves the plain file: try again, three attempts in all.
    for (int attempt = 0; attempt < 3 && std::filesystem::exists(plainSettingsPath()); ++attempt)
      EncriptarArchivoConfiguracion();
    // Without an encrypted file the four fields are not cleared again and keep what they held,
    // apart from FPassword, which was cleared above.
    if (std::filesystem::exists(encryptedSettingsPath())) {
      FUser.clear();
      FPassword.clear();
      FServer.clear();
      FDataBase.clear();
      LeerArchivoConfiguracion(FDataBase, FServer, FUser, FPassword);
    }
    // Set even when neither file exists; only an exception from reading, writing or decrypting
    // leaves it false, with the reason in the debug output.
    FConexionConfigurada = true;
  } catch (const std::exception& e) {
    FConexionConfigurada = false;
    debugOutput(std::string("Error en el archivo de configuración: ") + e.what());
  }
}

void TUniServerModule::UniGUIServerModuleCreate() {
  TerminateMessage = "Sesión web finalizada.";
  LoadingMessage = "Cargando...";
  UnavailableErrMsg = "Error de comunicación";
  InvalidSessionMessage = "Sesión inválida o sesión caducada.";

  InvalidSessionTemplate = {
      "<html>",
      "<head><meta charset=\"UTF-8\"></head>",
      "<body bgcolor=\"#dfe8f6\">",
      "<p style=\"text-align:center;color:#0000A0\">[###message###]</p>",
      "<p style=\"text-align:center;color:#A05050\"><a href=\"[###url###]\">Reiniciar aplicación</a></p>",
      "</body>",
      "</html>",
  };
  ExceptionTemplate = {
      "<html>",
      "<body bgcolor=\"#dfe8f6\">",
      "<p style=\"text-align:center;color:#A05050\">Se ha producido una excepción en la aplicación:</p>",
      "<p style=\"text-align:center;color:#0000A0\">[###message###]</p>",
      "<p style=\"text-align:center;color:#A05050\"><a href=\"[###url###]\">Reiniciar aplicación</a></p>",
      "</body>",
      "</html>",
  };

  debugOutput("TerminateMessage: " + TerminateMessage);
  debugOutput("InvalidSessionMessage: " + InvalidSessionMessage);

  SetSessionTimeout(kSessionTimeoutMs);
  SetAjaxTimeout(kAjaxTimeoutMs);

  // Loaded when the module started (it does not start without them).
  const auto& d = config::DeploymentSettings::current();
  // Seconds become milliseconds: 300 s gives 300,000 ms.
  UnsignedSessionTimeout = d.unsignedSessionTimeoutSeconds * 1000;
  MaxUnsignedSessionsPerAddress = d.unsignedSessionsPerAddress;
  TrustedProxies = d.trustedProxies;
  LongWorkTimeLimit = d.longWorkTimeLimitSeconds * 1000;
  SessionMaxRows = d.sessionMaxRows;
  MaxUnsignedSessions = d.unsignedSessionsMax;
  SessionQueue = d.sessionQueue;
}

void TUniServerModule::UniGUIServerModuleDestroy() {
  // Closes the database connections when the framework unloads the module.
  db::ConnectionManager::instance().closeAll();
}

void TUniServerModule::UniGUIServerModuleHTTPCommand(const ui::HttpRequest& request, ui::HttpResponse& response,
                                                     bool& handled) {
  // With no hook, handled stays as the framework passed it, so the request goes on to the
  // sessions.
  if (httpCommand_) httpCommand_(request, response, handled);
}

void TUniServerModule::AjustarTimeoutsParaProcesoLargo() {
  // Both time-outs are server-wide, so raising them for one session's long process also applies to
  // every other session until RestaurarTimeouts runs.
  SetSessionTimeout(kLongProcessTimeoutMs);
  SetAjaxTimeout(kLongProcessTimeoutMs);
  ui::sendScriptToCurrentSession(ajaxTimeoutScript(kLongProcessTimeoutMs));
}

void TUniServerModule::RestaurarTimeouts() {
  // Sets 600,000 ms and 60,000 ms, not the 7,200,000 and 2,700,000 that Create set.
  SetSessionTimeout(kRestoredSessionTimeoutMs);
  SetAjaxTimeout(kRestoredAjaxTimeoutMs);
  ui::sendScriptToCurrentSession(ajaxTimeoutScript(kRestoredAjaxTimeoutMs));
}

std::string TUniServerModule::CurrentTheme() const {
  // The copy is made under the lock, so a reader never sees a string that SetCurrentTheme has only
  // half written.
  std::lock_guard lock(themeMutex_);
  return currentTheme_;
}

void TUniServerModule::SetCurrentTheme(const std::string& theme) {
  std::lock_guard lock(themeMutex_);
  currentTheme_ = theme;
}

TUniServerModule* UniServerModule() {
  // nullptr when the framework holds no module or one of another class.
  return dynamic_cast<TUniServerModule*>(ui::WebApplication::instance().serverModule());
}

void registerServerModule(TUniServerModule::HTTPCommandHook httpCommand) {
  ui::WebApplication::instance().registerServerModuleClass(
      [httpCommand = std::move(httpCommand)] { return std::make_unique<TUniServerModule>(httpCommand); });
}

}  // namespace orva::server
