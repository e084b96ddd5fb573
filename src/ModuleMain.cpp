// The module library's load-time registration of the application: its name
// for the host's start-up line, its start (settings loaded once) and its
// server module, forms and hooks.
#include "api/TAPIHandler.h"
#include "app/Application.h"
#include "platform/isapi/ExtensionEntry.h"

namespace {

struct ModuleRegistration {
  ModuleRegistration() {
    orva::isapi::setExtensionDescription("ORVA Pradel 24");
    orva::isapi::setExtensionStartup(orva::app::startModule);
    orva::isapi::setExtensionQuickPaths(&orva::api::TAPIHandler::QuickPaths);
    orva::app::registerApplication();
  }
};

const ModuleRegistration registration;

}  // namespace
