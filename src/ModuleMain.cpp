// The module library's load-time registration of the application.
#include "app/Application.h"

namespace {

struct ModuleRegistration {
  ModuleRegistration() { orva::app::registerApplication(); }
};

const ModuleRegistration registration;

}  // namespace
