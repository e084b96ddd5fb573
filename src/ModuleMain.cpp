// Composition of the module: registers the application's classes with the
// web framework when the module library is loaded.
#include "server/TUniServerModule.h"

namespace {

struct ModuleRegistration {
  ModuleRegistration() { orva::server::registerServerModule(); }
};

const ModuleRegistration registration;

}  // namespace
