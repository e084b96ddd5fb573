// The application's names for its deployment settings, shared by the module
// and the host that serves it (a translation unit of its own, so that the host
// links nothing else of the application).
#pragma once

#include "platform/config/DeploymentSettings.h"

namespace orva::app {

// Environment overrides ORVA_<SECTION>_<KEY> (for example ORVA_HOST_LISTEN) and
// the main database "ORVAP_main" when the settings file names none.
config::DeploymentNaming deploymentNaming();

}  // namespace orva::app
