/*
 * Keeps, per thread, the session module of the request running there; each SessionModuleScope
 * installs one and restores the previous one when destroyed, so scopes nest.
 */
#include "platform/ui/SessionModuleBase.h"

namespace orva::ui {
namespace {
thread_local SessionModuleBase* tCurrentModule = nullptr;
}

SessionModuleBase* currentSessionModule() {
  return tCurrentModule;
}

SessionModuleScope::SessionModuleScope(SessionModuleBase* module) : previous_(tCurrentModule) {
  tCurrentModule = module;
}

SessionModuleScope::~SessionModuleScope() {
  tCurrentModule = previous_;
}

}  // namespace orva::ui
