// The web framework's server-wide module: the base of the application's one
// server module.
//
// The framework (WebApplication) creates the registered server module once, on
// the first request, under a process-wide lock: BeforeInit, then Create. It
// destroys it at unload, after the last request. The framework settings below
// are written by Create (before any session exists) and read afterwards; the
// two time-outs may change at any time from any session and are atomics.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"

namespace orva::ui {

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
  std::string Title;
  std::string TempFolder = "temp/";
  std::string UniPackagesRoot = "files/";
  int MaxSessions = 300;
  int MaxRequests = 100;
  int MaxAliveSecs = 200;

  std::string TerminateMessage;
  std::string LoadingMessage;
  std::string UnavailableErrMsg;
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
