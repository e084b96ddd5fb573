#include "app/Application.h"

#include "api/TAPIHandler.h"
#include "app/Deployment.h"
#include "app/StoredProcedures.h"
#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/db/Engine.h"
#include "platform/mail/Mail.h"
#include "platform/metrics/Metrics.h"
#include "platform/ui/SessionManager.h"
#include "platform/ui/WebApplication.h"
#include "reports/TfrmReportes.h"
#include "server/TUniServerModule.h"
#include "session/ModuleFiles.h"
#include "session/TUniMainModule.h"
#include "shell/Images.h"
#include "shell/TMainForm.h"
#include "shell/TfrmEmpresa.h"
#include "signin/TUniLoginForm1.h"
#include "views/TfrmActivoFijo.h"
#include "views/TfrmDescargas.h"
#include "views/TfrmEntradas.h"
#include "views/TfrmMatUtilizado.h"
#include "views/TfrmMateriales.h"
#include "views/TfrmProductos.h"

namespace orva::app {
namespace {

// Name of the browser's session cookie.
constexpr const char* kSessionCookieName = "ORVASESSION";

// A server where a long process ran keeps raised time-outs for every session;
// a failed request while a message box shows is not an error.
constexpr const char* kRequestExceptionScript =
    "(function() {  Ext.Ajax.on(\"requestexception\", function(conn, response) {    if (Ext.Msg.isVisible()) {"
    "      console.log(\"Conexión lenta, proceso continúa\");      return false;    }  });})();";

}  // namespace

void startModule() {
  const config::DeploymentNaming naming = deploymentNaming();
  config::DeploymentSettings::setCurrent(
      config::DeploymentSettings::load(base::moduleFolder() / naming.settingsFileName, naming));
  ui::WebApplication::instance().start();
}

void registerApplication() {
  config::DeploymentSettings::setNaming(deploymentNaming());
  // The module's metrics share the host's namespace.
  metrics::defaultRegistry().setPrefix("orva");
  registerStoredProcedures();
  // Plain HTTP requests reach the server module first; the JSON API answers
  // those whose path holds "/api/".
  server::registerServerModule(&api::TAPIHandler::HandleRequest);

  ui::UiApplication app;
  app.createSessionModule = [] { return std::make_unique<session::TUniMainModule>(); };
  app.createLoginForm = [](ui::Session& s) -> std::unique_ptr<ui::Form> {
    return std::make_unique<signin::TUniLoginForm1>(s, static_cast<session::TUniMainModule&>(*s.module()));
  };
  app.createMainWindow = [](ui::Session& s) -> std::unique_ptr<ui::Form> {
    return std::make_unique<shell::TMainForm>(s, static_cast<session::TUniMainModule&>(*s.module()));
  };
  app.sessionCookieName = kSessionCookieName;
  app.sessionStartScripts = {kRequestExceptionScript};
  app.favicon = [] { return shell::faviconPng(); };
  auto& sessions = ui::SessionManager::instance();
  sessions.setApplication(std::move(app));

  auto& web = ui::WebApplication::instance();
  web.setSessionDispatcher([](const ui::HttpRequest& request, ui::HttpResponse& response) {
    ui::SessionManager::instance().handle(request, response);
  });
  web.setShutdownHook([] {
    // The thread that commits the API keys' counters runs this library's code.
    api::TAPIHandler::FinishKeyChecks();
    ui::SessionManager::instance().shutdown();
    // The summaries of the sessions just ended are on their way: wait for
    // them at most one send time-out, then abandon what is left.
    // A module that never started (no settings installed) sent nothing to wait for.
    const config::DeploymentSettings* d = config::DeploymentSettings::installed();
    mail::MailOutbox::instance().shutdown(std::chrono::seconds(d ? d->mailSendTimeoutSeconds : 0));
    // A database login past its deadline still runs this library's code.
    db::waitForPendingLogins();
  });
  // The pictures the screens show, served as cached files rather than
  // written into every frame.
  web.registerBuiltinFile(session::kLoginPictureFile, "image/png", [] { return shell::loginPicturePng(); });
  web.registerBuiltinFile(session::kRefreshGlyphFile, "image/png", [] { return shell::refreshGlyphPng(); });
  for (int i = 0; i < session::kToolbarPictureCount; ++i)
    web.registerBuiltinFile(session::toolbarPictureFile(i), "image/png", [i] { return shell::toolbarIconPng(i); });

  ui::registerFrameClass<shell::TfrmEmpresa>("TfrmEmpresa");
  ui::registerFrameClass<views::TfrmProductos>("TfrmProductos");
  ui::registerFrameClass<views::TfrmMateriales>("TfrmMateriales");
  ui::registerFrameClass<views::TfrmEntradas>("TfrmEntradas");
  ui::registerFrameClass<views::TfrmActivoFijo>("TfrmActivoFijo");
  ui::registerFrameClass<views::TfrmDescargas>("TfrmDescargas");
  ui::registerFrameClass<views::TfrmMatUtilizado>("TfrmMatUtilizado");
  ui::registerFrameClass<reports::TfrmReportes>("TfrmReportes");
}

}  // namespace orva::app
