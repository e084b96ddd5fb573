// The browser-session side of the web framework: creates sessions on the
// first page request, routes "/", "/ui/*" requests to their session, ends
// sessions at their time-out or when their main window closes, and serves
// the client bundle and the sessions' cache folders.
//
// One instance per process. handle() runs concurrently on the host's worker
// threads; a background sweeper ends sessions whose time-out has passed.
//
// A session runs one request at a time (its turn, SessionLock.h). A request
// that finds its session busy does not hold a worker while it waits: when
// the host can park requests (HttpResponse::resume) it queues in the
// session's own line, up to the server module's SessionQueue, and a worker
// runs it when its turn comes; beyond that line the answer comes at once:
// 503 with Retry-After and the text "La sesión está ocupada; espere a que
// termine la operación en curso." (as JSON {"busy": text} for "/ui/event" and
// "/ui/rows", which the browser client shows on its busy sign while it asks
// again). Only in-process callers without parking wait on their own thread.
//
// Some requests must be answered while the session's long request runs
// (the push channel "/ui/sync", the progress poll "/ui/progress" and the
// cancel "/ui/cancel"): their requests neither take the turn nor queue for
// it, and touch only what Session allows from any thread.
//
// Sessions not signed in yet are bounded three ways: per client address
// group (IPv6 per /64, base/AddressGroup.h) by MaxUnsignedSessionsPerAddress
// (429 beyond), in all by MaxUnsignedSessions, and with every other session
// by MaxSessions. At either of the last two, the unsigned session idle the
// longest (running no request) ends to make room for the new visitor; a
// signed-in session is never ended for another; with none to end the page
// load gets 503.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"
#include "platform/ui/Session.h"
#include "platform/ui/SessionModuleBase.h"

namespace orva::ui {

// What the application gives the framework: its session module, its two
// forms (shown first, and after the first closes with OK), the name of its
// session cookie and what every new session runs first. The page title and
// the server-wide limits come from the server module (ServerModuleBase).
struct UiApplication {
  std::function<std::unique_ptr<SessionModuleBase>()> createSessionModule;
  std::function<std::unique_ptr<Form>(Session&)> createLoginForm;
  std::function<std::unique_ptr<Form>(Session&)> createMainWindow;
  // Name of the cookie that carries the session id. Default "SESSIONID".
  std::string sessionCookieName = "SESSIONID";
  // Scripts a new session sends the browser before its first form, in order.
  std::vector<std::string> sessionStartScripts;
  // PNG bytes of the favicon; empty: "/favicon.ico" answers 404.
  std::function<std::string()> favicon;
};

class SessionManager {
 public:
  static SessionManager& instance();

  void setApplication(UiApplication application);
  const UiApplication& application() const { return app_; }

  // Answers "/", "/ui/..." and "/favicon.ico"; 404 for anything else.
  void handle(const HttpRequest& request, HttpResponse& response);

  // Ends every session (module destruction included); at unload.
  void shutdown();
  // How long a session may stay idle, in ms.
  struct IdleLimits {
    int sessionMs;   // a signed-in session
    int unsignedMs;  // a session not signed in yet; never longer than sessionMs
  };
  // The limits the sweeper applies: the server module's SessionTimeout and
  // UnsignedSessionTimeout.
  static IdleLimits idleLimits();
  // Ends the sessions idle longer than `limits` allow (the sweeper calls it
  // with idleLimits()).
  void sweep(IdleLimits limits);
  void sweep() { sweep(idleLimits()); }
  std::size_t sessionCount();
  // Sessions that have signed in (their main window shown) and those that
  // have not yet.
  struct SessionCounts {
    std::size_t signedIn = 0, notSignedIn = 0;
  };
  SessionCounts sessionCounts();

 private:
  SessionManager();
  ~SessionManager();
  std::shared_ptr<Session> find(const std::string& id);
  // A new session, or nullptr with a Spanish `error` and the HTTP `status`
  // of the refusal (503 server full, 429 too many unsigned sessions of the
  // request's address).
  std::shared_ptr<Session> createSession(const HttpRequest& request, std::string& error, int& status);
  // Gives the session a new id (at sign-in); the old one no longer finds it.
  void renewId(Session& session);
  void endSession(const std::shared_ptr<Session>& session);
  void startSweeper();

  void servePage(const HttpRequest& request, HttpResponse& response);
  void serveEvent(Session& session, Json& body);
  void serveRows(Session& session, const HttpRequest& request, HttpResponse& response);
  // "/ui/progress" and "/ui/cancel": answered WITHOUT the session's lock, so
  // that the browser learns what a long request of the session is doing and
  // can stop it while it runs. True when `path` was one of them.
  bool serveWork(Session& session, const HttpRequest& request, HttpResponse& response);
  void serveCache(const std::shared_ptr<Session>& session, const std::string& rest, const HttpRequest& request,
                  HttpResponse& response);
  // A file of the session's cache folder (its turn held).
  static void serveCachedFile(Session& session, const std::string& rest, std::size_t slash, const HttpRequest& request,
                              HttpResponse& response);
  // Runs `work` in the session's turn: at once when the session is free;
  // parked (response.continuation) when it is busy and the host can park,
  // while the session's line has room; else `busy` answers at once. Without
  // parking it waits for the turn on this thread. `work` may refer to the
  // request (kept alive while parked) but to nothing else of the caller's.
  void inTurn(const std::shared_ptr<Session>& session, HttpResponse& response, std::function<void(HttpResponse&)> work,
              void (*busy)(HttpResponse&));
  // Runs `work` for the session (its turn held by the caller), turning
  // failures into the exception page op, and ending the session when it
  // asked to. When the work renewed the session's id, `renewedId` receives
  // the new one (the answer must set it as the cookie).
  Json runInSession(const std::shared_ptr<Session>& session, const HttpRequest& request,
                    const std::function<void(Session&)>& work, std::string* renewedId = nullptr);
  void onFormClosed(Session& session, Form& form);
  std::string sessionCookie(const HttpRequest& request) const;
  // Set-Cookie for the session id ("" deletes the cookie); Secure when the
  // request came through HTTPS by a trusted proxy.
  void setCookie(const HttpRequest& request, HttpResponse& response, const std::string& id) const;
  void clearCookie(const HttpRequest& request, HttpResponse& response) const;

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::atomic<int> endedSinceTrim_{0};            // sessions ended since the sweeper last trimmed the heap
  int creating_ = 0;                              // sessions being built: places taken, not yet in sessions_
  std::map<std::string, int> creatingByAddress_;  // the same, by client address group
  UiApplication app_;
  std::thread sweeper_;
  std::condition_variable sweeperWake_;
  bool stopping_ = false;
};

}  // namespace orva::ui
