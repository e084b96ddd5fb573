// The web framework's server-wide module: the base of the application's one
// server module.
//
// The framework (WebApplication) creates the registered server module once, on
// the first request, under a process-wide lock: BeforeInit, then Create. It
// destroys it at unload, after the last request. The framework settings below
// are written by the module's constructor and Create (before any session
// exists) and only read afterwards: they are the one source of the
// framework's server-wide settings. The two time-outs may change at any time
// from any session and are atomics.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"

namespace orva::ui {

// Defaults of the settings below, also used while no server module exists.
inline constexpr const char* kDefaultTempFolder = "temp/";
inline constexpr const char* kDefaultPackagesRoot = "files/";
inline constexpr int kDefaultMaxSessions = 300;
inline constexpr int kDefaultUnsignedSessionTimeout = 300000;
inline constexpr int kDefaultMaxUnsignedSessionsPerAddress = 20;
inline constexpr int kDefaultLongWorkTimeLimit = 1800000;
inline constexpr int kDefaultMaxUnsignedSessions = 200;
inline constexpr int kDefaultSessionQueue = 8;

class ServerModuleBase {
 public:
  virtual ~ServerModuleBase() = default;

  // Framework events, in the order the framework calls them.
  virtual void UniGUIServerModuleBeforeInit() {}
  virtual void UniGUIServerModuleCreate() {}
  virtual void UniGUIServerModuleDestroy() {}
  // Every plain HTTP request passes here first; set `handled` to answer it.
  virtual void UniGUIServerModuleHTTPCommand(const HttpRequest& request, HttpResponse& response, bool& handled) {
    (void)request;
    (void)response;
    (void)handled;
  }

  // Time-outs in milliseconds, server-wide.
  int SessionTimeout() const { return sessionTimeout_.load(); }
  void SetSessionTimeout(int ms) { sessionTimeout_.store(ms); }
  int AjaxTimeout() const { return ajaxTimeout_.load(); }
  void SetAjaxTimeout(int ms) { ajaxTimeout_.store(ms); }

  // Framework settings (written before the first session, read-only afterwards).
  // Title of the browser window of every page.
  std::string Title;
  // Folder of the sessions' cache folders, inside the module folder.
  std::string TempFolder = kDefaultTempFolder;
  // Folder of the static files served under "/files/", inside the module folder.
  std::string UniPackagesRoot = kDefaultPackagesRoot;
  // Sessions open at once; a new browser beyond it gets a 503 page.
  int MaxSessions = kDefaultMaxSessions;
  // Time-out in ms of a session whose login form has not closed with OK yet
  // (a page load that never signed in); the shorter of it and SessionTimeout
  // applies. Signed-in sessions keep SessionTimeout.
  int UnsignedSessionTimeout = kDefaultUnsignedSessionTimeout;
  // Sessions not signed in yet that one client address may hold at once; a
  // further page load from it gets a 429 page (0: no limit per address).
  int MaxUnsignedSessionsPerAddress = kDefaultMaxUnsignedSessionsPerAddress;
  // Longest in ms that one long piece of work of a session (a staged load, a
  // report) may run before it is stopped (LongWork.h); 0: no limit.
  int LongWorkTimeLimit = kDefaultLongWorkTimeLimit;
  // Sessions not signed in yet at once, from all addresses (0: only
  // MaxSessions bounds them). When they are this many, or the server holds
  // MaxSessions, the one of them idle the longest gives way to a new
  // visitor; signed-in sessions never do.
  int MaxUnsignedSessions = kDefaultMaxUnsignedSessions;
  // Requests of one session that may wait, parked, while it runs another;
  // beyond them the answer is "busy" at once (SessionManager.h).
  int SessionQueue = kDefaultSessionQueue;
  // Peer addresses of the reverse proxies whose X-Forwarded-For and
  // X-Forwarded-Proto headers are believed (ClientAddress.h); empty: none.
  std::vector<std::string> TrustedProxies;
  // Kept as the application sets them; the framework does not act on these
  // four: the host bounds concurrent requests and connection lifetimes, and
  // the browser client shows its own loading and connection-error texts.
  int MaxRequests = 100;
  int MaxAliveSecs = 200;
  std::string LoadingMessage;
  std::string UnavailableErrMsg;

  // Messages of the terminate and invalid-session pages ("[###message###]").
  std::string TerminateMessage;
  std::string InvalidSessionMessage;

  std::vector<std::string> InvalidSessionTemplate;
  std::vector<std::string> ExceptionTemplate;
  std::vector<std::string> TerminateTemplate;

 private:
  std::atomic<int> sessionTimeout_{3600000};
  std::atomic<int> ajaxTimeout_{2700000};
};

// The lines of a page template joined by CR LF, with "[###message###]" and
// "[###url###]" replaced by the HTML-escaped message and address.
std::string renderTemplate(const std::vector<std::string>& lines, const std::string& message, const std::string& url);

// Escapes &, <, >, " and ' for HTML text and attributes.
std::string htmlEscape(std::string_view text);

}  // namespace orva::ui
