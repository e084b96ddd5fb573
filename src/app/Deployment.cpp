/*
 * Returns the fixed deployment names shared by the module and its host.
 */
#include "app/Deployment.h"

namespace orva::app {

config::DeploymentNaming deploymentNaming() {
  return {"ORVA_", "ORVAP_main", "orva.ini", "orva.so"};
}

}  // namespace orva::app
