#include "app/Deployment.h"

namespace orva::app {

config::DeploymentNaming deploymentNaming() {
  return {"ORVA_", "ORVAP_main"};
}

}  // namespace orva::app
