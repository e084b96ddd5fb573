// Prints, as one JSON object, the scripts the screens send to the browser
// and the pages of an ended or invalid session, made by the system's own code: the browser client's mock server
// (mock-server.mjs) sends these texts, so that the client's tests run what
// the system really sends.
//
// Where a script has a value of the moment, it is made with a marker that the
// mock replaces by its own value: "${0}", "${1}" for texts, 9000000001 and
// 9000000002 for numbers.
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/Application.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/SessionManager.h"
#include "server/TUniServerModule.h"
#include "signin/TUniLoginForm1.h"
#include "views/StagedViewScripts.h"
#include "views/TfrmMatUtilizado.h"

int main() {
  using namespace orva;
  namespace scripts = views::scripts;
  app::registerApplication();
  config::DeploymentSettings::setCurrent(config::DeploymentSettings{});
  server::TUniServerModule serverModule;
  serverModule.UniGUIServerModuleCreate();
  const auto& start = ui::SessionManager::instance().application().sessionStartScripts;
  const views::StagedViewParams matUtilizado = views::TfrmMatUtilizado::params();
  constexpr std::int64_t kRows = 9000000001, kPart = 9000000002;
  nlohmann::json out = {
      {"sessionStart", start},
      {"setCookieYear", signin::TUniLoginForm1::cookieScript("${0}", "${1}", 365)},
      {"stagedProgress", scripts::processingBox("${0}")},
      {"elapsed", scripts::loadTimeNotice("${0}", "${1}")},
      {"unmask", scripts::kUnmask},
      {"hideMsg", scripts::kHideBox},
      {"hideMessage", scripts::kHideMessage},
      {"finalCleanup", scripts::kFinalCleanup},
      {"noRowsToast", scripts::kNoRowsToast},
      {"exportBox", matUtilizado.progressBox},
      {"exportRows", scripts::progress(matUtilizado.progressText, kRows, 1)},
      {"exportRowsPart", scripts::progress(matUtilizado.progressTextParts, kRows, kPart)},
      {"exportNoData", scripts::kExportNoData},
      {"exportOne", scripts::exportOffer("${0}", "${1}")},
      {"exportPartLink", scripts::exportPartLink("${0}", "${1}")},
      {"exportMany", scripts::exportPartsOffer(kPart, "${0}")},
      {"disable", scripts::setDisabled("${0}", true)},
      {"enable", scripts::setDisabled("${0}", false)},
      // As the sessions render them (with the address "/" to start again).
      {"terminatePage", ui::renderTemplate(serverModule.TerminateTemplate, serverModule.TerminateMessage, "/")},
      {"invalidSessionPage",
       ui::renderTemplate(serverModule.InvalidSessionTemplate, serverModule.InvalidSessionMessage, "/")},
  };
  std::cout << out.dump() << '\n';
  return 0;
}
