/*
 * Implements SessionWork, which opens a session's long-work scope with the deployment's time limit
 * and ties both module connections to that scope's stop. The constructor opens the scope first,
 * then runs watch on each connection. reportStage and testPause call checkpoint, so a stop ends
 * them. stopMessage chooses the user's sentence from stopped().
 */
#include "session/SessionWork.h"

#include <thread>

#include "platform/db/Query.h"
#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/WebApplication.h"

namespace orva::session {
namespace {

// watch registers the connection's shared interrupt handle with the scope.
void watch(ui::LongWork::Scope& scope, db::Connection& connection) {
  const std::shared_ptr<db::StatementInterrupt>& handle = connection.interruptHandle();
  // A stop left from an earlier work never stops this one.
  handle->reset();
  // The first callback interrupts the statement that is running when the work stops. The second
  // resets the handle. Both capture a copy of the shared pointer, so the handle stays alive as
  // long as the scope keeps them.
  scope.onStop([handle] { handle->interrupt(); }, [handle] { handle->reset(); });
}

// "30 min", "90 s".
std::string durationText(std::chrono::milliseconds limit) {
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  // 1800 s gives "30 min". 90 s is not a whole number of minutes, so it stays "90 s". Durations
  // under 60 s, including 0, print in seconds.
  if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds) + " s";
}

}  // namespace

std::chrono::milliseconds longWorkTimeLimit() {
  ui::ServerModuleBase* server = ui::WebApplication::instance().serverModule();
  // With no server module, the platform default applies.
  return std::chrono::milliseconds(server ? server->LongWorkTimeLimit : ui::kDefaultLongWorkTimeLimit);
}

SessionWork::SessionWork(ui::Session& session, TUniMainModule& module, std::string title, std::string stage)
    : session_(session),
      module_(module),
      scope_(session.work(), std::move(title), std::move(stage), longWorkTimeLimit()) {
  // scope_ is declared after session_ and module_, so it already exists when both connections are
  // registered here.
  watch(scope_, module_.aCnnITMain);
  watch(scope_, module_.oConn);
}

void SessionWork::reportStage(const std::string& what, int pages, long long rows) {
  // The stop is checked on every progress report from the report engine, before the stage text
  // changes.
  scope_.checkpoint();
  // For example, what "Ventas", 3 pages and 1 row gives "Ventas: 1 registro, 3 páginas".
  stage(what + ": " + std::to_string(rows) + (rows == 1 ? " registro, " : " registros, ") + std::to_string(pages) +
        (pages == 1 ? " página" : " páginas"));
}

std::string SessionWork::stopMessage(const std::string& cancelled, const std::string& what,
                                     const std::string& advice) const {
  // A cancel returns the caller's sentence unchanged. Every other stop is reported as the time
  // limit.
  if (stopped() == ui::WorkStop::Cancelled) return cancelled;
  return what + " excedió el tiempo máximo permitido (" + durationText(scope_.timeLimit()) + ") y se detuvo. " + advice;
}

void SessionWork::testPause() {
#ifdef WITH_TEST_HOOKS
  auto it = session_.testValues.find("slowWork");
  if (it == session_.testValues.end() || it->second.empty()) return;
  if (it->second == "endless") {
    // Counts without end: only the connection's interrupt stops it.
    db::Query q(&module_.aCnnITMain);
    q.setSQL("WITH c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) AS n FROM c");
    q.open();
    return;
  }
  // The value is parsed as milliseconds with stoll, which throws on text that is not a number.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoll(it->second));
  while (std::chrono::steady_clock::now() < until) {
    // The checkpoint runs every 20 ms, so a cancel or the time limit ends the pause within one
    // step.
    scope_.checkpoint();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
#else
  static_cast<void>(session_);
#endif
}

}  // namespace orva::session
