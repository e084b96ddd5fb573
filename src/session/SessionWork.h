// A long piece of work of a session's screen (a staged load, a report),
// as the user sees it in the browser: its progress box shows the elapsed
// time and the stage every poll, "Cancelar" stops it, and the deployment's
// time limit (long_work.time_limit) stops it too.
//
// A SessionWork opens the session's LongWork scope with that limit and
// registers the session module's two connections: a stop interrupts the
// statement either of them is running (and keeps them from starting another
// until the work ends). The screen decides, from stopped(), whether a
// failure was the stop, and tells the user with stopMessage().
//
// Lives on the stack of the request that runs the work, under the session's
// lock; its scope is readable and cancellable from other threads (LongWork.h).
#pragma once

#include <string>

#include "platform/ui/LongWork.h"
#include "platform/ui/Session.h"
#include "session/TUniMainModule.h"

namespace orva::session {

class SessionWork {
 public:
  SessionWork(ui::Session& session, TUniMainModule& module, std::string title, std::string stage);

  void stage(std::string text) { scope_.stage(std::move(text)); }
  void checkpoint() const { scope_.checkpoint(); }
  ui::WorkStop stopped() const { return scope_.stopped(); }
  // The report engine's progress: counts pages and rows in the stage and
  // stops the preparation once the work was stopped.
  void reportStage(const std::string& what, int pages, long long rows);

  // The sentence for a stopped work: `cancelled` as given when the user
  // cancelled, else `what` + " excedió el tiempo máximo permitido (N min)
  // y se detuvo. " + `advice`.
  std::string stopMessage(const std::string& cancelled, const std::string& what, const std::string& advice) const;

  // Test builds only: the pause a browser scenario asked for through
  // "/ui/test/set?name=slowWork&value=..." (milliseconds, or "endless" for a
  // statement that only an interrupt ends). Does nothing otherwise.
  void testPause();

 private:
  ui::Session& session_;
  TUniMainModule& module_;
  ui::LongWork::Scope scope_;
};

// The deployment's time limit of one long piece of work (0: none).
std::chrono::milliseconds longWorkTimeLimit();

}  // namespace orva::session
