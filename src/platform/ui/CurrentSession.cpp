/*
 * Tracks per thread the sink of the session request now running; scopes nest by saving the
 * previous sink and restoring it when destroyed.
 */
#include "platform/ui/CurrentSession.h"

namespace orva::ui {
namespace {
thread_local ScriptSink* tCurrent = nullptr;
}

bool sendScriptToCurrentSession(std::string_view script) {
  if (!tCurrent) return false;
  tCurrent->addScript(script);
  return true;
}

CurrentSessionScope::CurrentSessionScope(ScriptSink* sink) : previous_(tCurrent) {
  tCurrent = sink;
}

CurrentSessionScope::~CurrentSessionScope() {
  tCurrent = previous_;
}

}  // namespace orva::ui
