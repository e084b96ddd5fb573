// The web framework's per-session module: the base of the application's
// session module, one instance per browser session.
//
// The session layer creates it (UniGUIMainModuleCreate) before the session's
// first form and destroys it (UniGUIMainModuleDestroy, then the object) when
// the session ends. Only requests of its own session use it, one at a time,
// so it needs no lock. While a session request runs, SessionModuleScope makes
// the module reachable from the request's thread.
#pragma once

#include <string>

namespace orva::ui {

class SessionModuleBase {
 public:
  virtual ~SessionModuleBase() = default;

  virtual void UniGUIMainModuleCreate() {}
  virtual void UniGUIMainModuleDestroy() {}

  // Name of the framework theme the session's pages use.
  std::string Theme;
};

// The session module of the request running on this thread; nullptr outside
// a session request.
SessionModuleBase* currentSessionModule();

class SessionModuleScope {
 public:
  explicit SessionModuleScope(SessionModuleBase* module);
  ~SessionModuleScope();
  SessionModuleScope(const SessionModuleScope&) = delete;
  SessionModuleScope& operator=(const SessionModuleScope&) = delete;

 private:
  SessionModuleBase* previous_;
};

}  // namespace orva::ui
