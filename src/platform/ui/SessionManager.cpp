#include "platform/ui/SessionManager.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/base/AddressGroup.h"
#include "platform/metrics/Metrics.h"
#include "platform/ui/ClientAddress.h"
#include "platform/ui/Grid.h"
#include "platform/ui/RequestBody.h"
#include "platform/ui/StaticFiles.h"
#include "platform/ui/WebApplication.h"

namespace orva::ui {
namespace {

constexpr std::string_view kAssetsPrefix = "/ui/assets/";
constexpr std::string_view kCachePrefix = "/ui/cache/";
constexpr const char* kSessionBusyText = "La sesión está ocupada; espere a que termine la operación en curso.";
// Victims tried by one page load that needs an unsigned session to give way
// (each may have started a request in the meantime).
constexpr int kDisplaceAttempts = 8;

void setJson(HttpResponse& response, const Json& body, int status = 200) {
  response.status = status;
  response.contentType = "application/json";
  response.charset = "utf-8";
  response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  response.addHeader("Cache-Control", "no-store");
}

// A page of the server module (invalid session, terminate, exception).
std::string serverPage(const std::vector<std::string>& templ, const std::string& message) {
  return renderTemplate(templ, message, "/");
}

ServerModuleBase* serverModule() {
  return WebApplication::instance().serverModule();
}

// The server module's settings, or their defaults while there is none.
int maxSessions() {
  ServerModuleBase* m = serverModule();
  return m ? m->MaxSessions : kDefaultMaxSessions;
}

int unsignedSessionTimeout() {
  ServerModuleBase* m = serverModule();
  return m ? m->UnsignedSessionTimeout : kDefaultUnsignedSessionTimeout;
}

int maxUnsignedSessionsPerAddress() {
  ServerModuleBase* m = serverModule();
  return m ? m->MaxUnsignedSessionsPerAddress : kDefaultMaxUnsignedSessionsPerAddress;
}

int maxUnsignedSessions() {
  ServerModuleBase* m = serverModule();
  return m ? m->MaxUnsignedSessions : kDefaultMaxUnsignedSessions;
}

std::size_t sessionQueue() {
  ServerModuleBase* m = serverModule();
  return static_cast<std::size_t>(std::max(0, m ? m->SessionQueue : kDefaultSessionQueue));
}

const std::vector<std::string>& trustedProxies() {
  static const std::vector<std::string> none;
  ServerModuleBase* m = serverModule();
  return m ? m->TrustedProxies : none;
}

std::string pageTitle() {
  ServerModuleBase* m = serverModule();
  return m ? m->Title : std::string();
}

std::filesystem::path cacheRoot() {
  ServerModuleBase* m = serverModule();
  return moduleSubfolder(m ? m->TempFolder : std::string(kDefaultTempFolder));
}

std::string invalidSessionPage() {
  ServerModuleBase* m = serverModule();
  if (!m)
    return "<html><body><p>Sesión inválida o sesión caducada.</p><p><a href=\"/\">Reiniciar "
           "aplicación</a></p></body></html>";
  return serverPage(m->InvalidSessionTemplate, m->InvalidSessionMessage);
}

std::string terminatePage() {
  ServerModuleBase* m = serverModule();
  if (!m) return "<html><body><p>Sesión web finalizada.</p><p><a href=\"/\">Reiniciar aplicación</a></p></body></html>";
  return serverPage(m->TerminateTemplate, m->TerminateMessage);
}

std::string exceptionPage(const std::string& message) {
  ServerModuleBase* m = serverModule();
  if (!m) return "<html><body><p>" + htmlEscape(message) + "</p></body></html>";
  return serverPage(m->ExceptionTemplate, message);
}

Json pageOps(const std::string& html) {
  return Json::array({{{"op", "page"}, {"html", html}}});
}

// The answers to a request whose session's line is full.
void setBusyJson(HttpResponse& response) {
  setJson(response, {{"busy", kSessionBusyText}}, 503);
  response.addHeader("Retry-After", "1");
}
void setBusyText(HttpResponse& response) {
  response.setText(503, kSessionBusyText);
  response.addHeader("Cache-Control", "no-store");
  response.addHeader("Retry-After", "1");
}

// A short Spanish page for a page load that gets no session.
std::string refusalPage(const std::string& message) {
  return "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(pageTitle()) +
         "</title></head><body><p style=\"text-align:center;color:#A05050\">" + htmlEscape(message) +
         "</p></body></html>";
}

// The request a session answers, for the length of one scope: inside it the
// session knows the request and its client address; on every way out, an
// exception of any type included, both are cleared, so that the session never
// keeps pointing at a request that is gone. The caller holds the session's turn.
class RequestScope {
 public:
  RequestScope(Session& session, const HttpRequest& request, std::string address) : session_(session) {
    session_.setRequest(&request);
    session_.setClientAddress(std::move(address));
  }
  ~RequestScope() {
    session_.setRequest(nullptr);
    session_.setClientAddress(std::string());
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  Session& session_;
};

// What the request leaves for the browser. Should collecting it fail, the
// session can no longer be drawn: it ends, and the answer is the exception page.
Json collectOps(Session& session) {
  try {
    return session.flush();
  } catch (const std::exception& e) {
    session.end();
    return pageOps(exceptionPage(reportFailure(e)));
  }
}

}  // namespace

SessionManager& SessionManager::instance() {
  static SessionManager manager;
  return manager;
}

SessionManager::SessionManager() {
  // Read when metrics are scraped; the manager lives until the process ends.
  auto& registry = metrics::defaultRegistry();
  registry.gaugeCallback("sessions_signed_in", "Browser sessions that have signed in.",
                         [this] { return static_cast<double>(sessionCounts().signedIn); });
  registry.gaugeCallback("sessions_unsigned", "Browser sessions that have not signed in yet.",
                         [this] { return static_cast<double>(sessionCounts().notSignedIn); });
}

SessionManager::~SessionManager() {
  // A process that ends without unloading the module still stops the sweeper
  // (a running std::thread must not be destroyed).
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  sweeperWake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
  metrics::defaultRegistry().removeCallback("sessions_signed_in");
  metrics::defaultRegistry().removeCallback("sessions_unsigned");
}

void SessionManager::setApplication(UiApplication application) {
  app_ = std::move(application);
}

void SessionManager::inTurn(const std::shared_ptr<Session>& session, HttpResponse& response,
                            std::function<void(HttpResponse&)> work, void (*busy)(HttpResponse&)) {
  SessionLock& turn = session->requestMutex();
  if (!response.resume) {
    std::lock_guard held(turn);
    work(response);
    return;
  }
  switch (turn.lockOrPark(response.resume, sessionQueue())) {
    case SessionLock::Entry::Entered: {
      std::lock_guard held(turn, std::adopt_lock);
      work(response);
      return;
    }
    case SessionLock::Entry::Parked:
      // The turn is this request's when the host runs the continuation.
      response.continuation = [session, work = std::move(work)](HttpResponse& later) {
        std::lock_guard held(session->requestMutex(), std::adopt_lock);
        work(later);
      };
      return;
    case SessionLock::Entry::Full:
      busy(response);
      return;
  }
}

std::string SessionManager::sessionCookie(const HttpRequest& request) const {
  return request.cookie(app_.sessionCookieName);
}

void SessionManager::setCookie(const HttpRequest& request, HttpResponse& response, const std::string& id) const {
  // Behind a TLS-terminating proxy the browser must never send the id over
  // plain HTTP.
  const bool secure = cameThroughHttps(request, trustedProxies());
  response.addHeader("Set-Cookie", app_.sessionCookieName + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
                                       (id.empty() ? "; Max-Age=0" : "") + (secure ? "; Secure" : ""));
}

void SessionManager::clearCookie(const HttpRequest& request, HttpResponse& response) const {
  setCookie(request, response, "");
}

void SessionManager::renewId(Session& session) {
  // Called with the session's request lock held. The id the browser held
  // before signing in (which someone may have planted or seen) stops working.
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session.id());
  if (it == sessions_.end()) return;
  std::shared_ptr<Session> keep = it->second;
  sessions_.erase(it);
  session.setId(randomToken());
  sessions_[session.id()] = std::move(keep);
}

std::size_t SessionManager::sessionCount() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

SessionManager::SessionCounts SessionManager::sessionCounts() {
  SessionCounts counts;
  std::lock_guard lock(mutex_);
  for (const auto& [id, s] : sessions_) ++(s->mainWindowShown() ? counts.signedIn : counts.notSignedIn);
  return counts;
}

std::shared_ptr<Session> SessionManager::find(const std::string& id) {
  if (id.empty()) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void SessionManager::startSweeper() {
  // Called with mutex_ held.
  if (sweeper_.joinable() || stopping_) return;
  sweeper_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      sweeperWake_.wait_for(lock, std::chrono::seconds(1));
      if (stopping_) break;
      lock.unlock();
      sweep();
      // Memory of ended sessions goes back to the system here, on this
      // thread, rather than staying with the allocator of the worker that
      // freed it (hundreds of sessions otherwise leave the process at its peak).
      if (endedSinceTrim_.exchange(0) > 0) malloc_trim(0);
      lock.lock();
    }
  });
}

std::shared_ptr<Session> SessionManager::createSession(const HttpRequest& request, std::string& error, int& status) {
  const std::string address = clientAddress(request, trustedProxies());
  // An IPv6 client picks its address within its /64 at will.
  const std::string group = base::addressGroup(address);
  // The place is taken under the lock before the session is built, so that
  // page loads arriving together never create more than MaxSessions, nor
  // more unsigned sessions per address or in all than allowed.
  std::vector<std::shared_ptr<Session>> passedOver;  // busy when tried: not idle
  for (int attempt = 0;; ++attempt) {
    std::shared_ptr<Session> victim;
    {
      std::lock_guard lock(mutex_);
      int unsignedAll = creating_, unsignedHere = 0;
      if (auto building = creatingByAddress_.find(group); building != creatingByAddress_.end())
        unsignedHere = building->second;
      for (const auto& [id, s] : sessions_) {
        if (s->mainWindowShown()) continue;
        ++unsignedAll;
        if (base::addressGroup(s->originAddress()) == group) ++unsignedHere;
      }
      // One address cannot hold the sessions of everybody else with page
      // loads that never sign in; it never makes others' sessions give way.
      if (int cap = maxUnsignedSessionsPerAddress(); cap > 0 && unsignedHere >= cap) {
        error =
            "Hay demasiadas sesiones abiertas sin iniciar sesión desde su dirección. Use la ventana que ya tiene "
            "abierta o intente de nuevo en unos minutos.";
        status = 429;
        return nullptr;
      }
      const bool serverFull = static_cast<int>(sessions_.size()) + creating_ >= maxSessions();
      const int budget = maxUnsignedSessions();
      const bool unsignedFull = budget > 0 && unsignedAll >= budget;
      if (!serverFull && !unsignedFull) {
        ++creating_;
        ++creatingByAddress_[group];
        break;
      }
      // The unsigned session idle the longest gives way to the new visitor.
      for (const auto& [id, s] : sessions_) {
        if (s->mainWindowShown() || std::find(passedOver.begin(), passedOver.end(), s) != passedOver.end()) continue;
        if (!victim || s->lastAccess() < victim->lastAccess()) victim = s;
      }
    }
    if (!victim || attempt >= kDisplaceAttempts) {
      error = "Se alcanzó el número máximo de sesiones simultáneas. Intente de nuevo en unos minutos.";
      status = 503;
      return nullptr;
    }
    std::unique_lock victimTurn(victim->requestMutex(), std::try_to_lock);
    if (!victimTurn.owns_lock()) {
      passedOver.push_back(std::move(victim));  // running a request: not idle
      continue;
    }
    // It may have signed in, or ended, since it was picked.
    if (victim->mainWindowShown() || find(victim->id()) != victim) continue;
    endSession(victim);
  }
  // Given back when building fails; handed to the session once it is listed.
  struct PlaceRelease {
    SessionManager& manager;
    const std::string& group;
    bool held = true;
    void give() {
      --manager.creating_;
      if (--manager.creatingByAddress_[group] == 0) manager.creatingByAddress_.erase(group);
    }
    ~PlaceRelease() {
      if (!held) return;
      std::lock_guard lock(manager.mutex_);
      give();
    }
  } release{*this, group};
  auto session = std::make_shared<Session>(randomToken(), cacheRoot());
  session->setOriginAddress(address);
  std::lock_guard sessionLock(session->requestMutex());
  {
    RequestScope requestScope(*session, request, address);
    if (app_.createSessionModule) session->setModule(app_.createSessionModule());
    SessionScope scope(session.get());
    for (const std::string& script : app_.sessionStartScripts) session->addScript(script);
    if (SessionModuleBase* module = session->module()) {
      try {
        module->UniGUIMainModuleCreate();
      } catch (const std::exception& e) {
        // The session goes on: the login form reports what is missing, the
        // log keeps the cause.
        reportFailure(e);
      }
    }
    if (app_.createLoginForm) {
      session->showForm(app_.createLoginForm(*session));
      if (session->form()->OnShow) session->form()->OnShow();
    }
  }
  std::lock_guard lock(mutex_);
  release.give();
  release.held = false;
  sessions_[session->id()] = session;
  startSweeper();
  return session;
}

void SessionManager::endSession(const std::shared_ptr<Session>& session) {
  // Called with the session's request lock held.
  {
    std::lock_guard lock(mutex_);
    sessions_.erase(session->id());
  }
  SessionScope scope(session.get());
  session->showForm(nullptr);
  try {
    session->flush();  // drops the retired forms (and their frames) before the module goes
  } catch (const std::exception& e) {
    // Nothing more goes to this session's browser; the module is destroyed anyway.
    reportFailure(e);
  }
  if (SessionModuleBase* module = session->module()) {
    try {
      module->UniGUIMainModuleDestroy();
    } catch (const std::exception& e) {
      // The session ends anyway; the log file error is reported on the host's error output.
      std::cerr << "Error al finalizar la sesión: " << e.what() << std::endl;
    }
  }
  session->end();
  ++endedSinceTrim_;
}

void SessionManager::onFormClosed(Session& session, Form& form) {
  // The login form closed with OK opens the main window; any other close
  // (the main window's included) ends the session.
  if (!session.mainWindowShown() && form.modalResult() == ModalResult::Ok && app_.createMainWindow) {
    renewId(session);
    session.setMainWindowShown();
    session.showForm(app_.createMainWindow(session));
    if (session.form()->OnShow) session.form()->OnShow();
    return;
  }
  session.end();
}

Json SessionManager::runInSession(const std::shared_ptr<Session>& session, const HttpRequest& request,
                                  const std::function<void(Session&)>& work, std::string* renewedId) {
  if (session->ended()) return pageOps(invalidSessionPage());
  const std::string idBefore = session->id();
  Json ops;
  {
    RequestScope requestScope(*session, request, clientAddress(request, trustedProxies()));
    session->touch();
    SessionScope scope(session.get());
    try {
      work(*session);
    } catch (const std::exception& e) {
      // The framework's default error report; the session goes on.
      session->showMessage(htmlEscape(reportFailure(e)), "Error");
    }
    if (Form* form = session->form(); form && form->modalResult() != ModalResult::None) {
      try {
        onFormClosed(*session, *form);
      } catch (const std::exception& e) {
        session->showPage(exceptionPage(reportFailure(e)));
        session->end();
      }
    }
    ops = collectOps(*session);
    // Idle time counts from the end of a request: a report that ran longer
    // than the session time-out must not end the session under its answer.
    session->touch();
  }
  if (renewedId && session->id() != idBefore && !session->ended()) *renewedId = session->id();
  if (session->ended()) {
    endSession(session);
    bool hasPage = false;
    for (const auto& op : ops) hasPage = hasPage || op["op"] == "page";
    if (!hasPage) ops.push_back({{"op", "page"}, {"html", terminatePage()}});
  }
  return ops;
}

SessionManager::IdleLimits SessionManager::idleLimits() {
  // A page load that never signed in holds its place only briefly.
  return {serverModule() ? serverModule()->SessionTimeout() : 3600000, unsignedSessionTimeout()};
}

void SessionManager::sweep(IdleLimits limits) {
  const int timeoutMs = limits.sessionMs;
  const int unsignedMs = std::min(timeoutMs, limits.unsignedMs);
  auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Session>> candidates;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_) candidates.push_back(s);
  }
  for (auto& s : candidates) {
    std::unique_lock sessionLock(s->requestMutex(), std::try_to_lock);
    if (!sessionLock.owns_lock()) continue;  // a request is running: not idle
    const int limitMs = s->mainWindowShown() ? timeoutMs : unsignedMs;
    if (now - s->lastAccess() < std::chrono::milliseconds(limitMs)) continue;
    endSession(s);
  }
}

void SessionManager::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  sweeperWake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : sessions_) all.push_back(s);
  }
  for (auto& s : all) {
    std::lock_guard sessionLock(s->requestMutex());
    endSession(s);
  }
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

void SessionManager::servePage(const HttpRequest& request, HttpResponse& response) {
  std::string cookie = sessionCookie(request);
  std::shared_ptr<Session> session = find(cookie);
  // The page around the session's ops: the boot data the client starts from.
  auto answer = [](HttpResponse& response, const Json& ops, const std::string& title) {
    int ajaxTimeout = serverModule() ? serverModule()->AjaxTimeout() : 60000;
    Json boot = {{"ops", ops}, {"ajaxTimeout", ajaxTimeout}, {"title", title}};
    std::string bootText = boot.dump(-1, ' ', false, Json::error_handler_t::replace);
    for (size_t p = bootText.find("</"); p != std::string::npos; p = bootText.find("</", p + 3))
      bootText.replace(p, 2, "<\\/");
    response.status = 200;
    response.contentType = "text/html";
    response.charset = "utf-8";
    response.addHeader("Cache-Control", "no-store");
    response.body =
        "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
        htmlEscape(title) +
        "</title><link rel=\"icon\" href=\"/favicon.ico\"><link rel=\"stylesheet\" "
        "href=\"/ui/assets/orva.css\"></head>"
        "<body><noscript>Esta aplicación necesita JavaScript.</noscript>"
        "<script id=\"orva-boot\" type=\"application/json\">" +
        bootText + "</script><script src=\"/ui/assets/orva.js\"></script></body></html>";
  };
  // The page of an unknown or ended session (a stale cookie) starts a new
  // session at once: its cookie replaces the old one.
  if (!session) {
    std::string error;
    int status = 503;
    session = createSession(request, error, status);
    if (!session) {
      response.status = status;
      response.contentType = "text/html";
      response.charset = "utf-8";
      response.addHeader("Cache-Control", "no-store");
      if (status == 429) response.addHeader("Retry-After", "60");
      response.body = refusalPage(error);
      return;
    }
    setCookie(request, response, session->id());
    Json ops;
    {
      std::lock_guard sessionLock(session->requestMutex());
      ops = session->flush();
    }
    answer(response, ops, pageTitle());
    return;
  }
  // A reload runs no handler; it collects what is pending and shows the
  // whole current tree again.
  inTurn(
      session, response,
      [this, session, &request, answer](HttpResponse& response) {
        std::string renewedId;
        Json ops = runInSession(
            session, request, [](Session&) {}, &renewedId);
        if (!renewedId.empty()) setCookie(request, response, renewedId);
        std::string title = session->pageTitle().empty() ? pageTitle() : session->pageTitle();
        if (!session->ended()) {
          Json tree = session->fullTree();
          for (auto& op : ops)
            if (op["op"] != "tree" && op["op"] != "create" && op["op"] != "update" && op["op"] != "remove")
              tree.push_back(op);
          ops = std::move(tree);
        }
        answer(response, ops, title);
      },
      &setBusyText);
}

void SessionManager::serveEvent(Session& session, Json& body) {
  if (body.contains("values") && body["values"].is_object())
    for (const auto& [id, value] : body["values"].items())
      if (Control* c = session.findControl(id); c && session.acceptsEvents(*c)) c->applyValue(value);
  std::string id = body.value("id", "");
  std::string event = body.value("event", "");
  Json params = body.contains("params") && body["params"].is_object() ? std::move(body["params"]) : Json::object();
  session.dispatchEvent(id, event, params);
}

void SessionManager::handle(const HttpRequest& request, HttpResponse& response) {
  const std::string& path = request.path;
  if (path == "/favicon.ico") {
    if (app_.favicon) {
      response.status = 200;
      response.contentType = "image/png";
      response.charset.clear();
      response.body = app_.favicon();
      response.addHeader("Cache-Control", "public, max-age=86400");
    } else {
      response.setText(404, "Recurso no encontrado");
    }
    return;
  }
  if (std::string_view(path).substr(0, kAssetsPrefix.size()) == kAssetsPrefix) {
    serveStaticFile(WebApplication::instance().filesFolder() / "ui",
                    std::string_view(path).substr(kAssetsPrefix.size()), request, response);
    return;
  }
  if (path == "/" || path == "/index.html") {
    if (request.method != "GET" && request.method != "HEAD") {
      response.setText(405, "Método no permitido");
      return;
    }
    servePage(request, response);
    return;
  }
  if (path.rfind("/ui/", 0) != 0) {
    response.setText(404, "Recurso no encontrado: " + path);
    return;
  }

  std::shared_ptr<Session> session = find(sessionCookie(request));
  if (!session) {
    if (std::string_view(path).substr(0, kCachePrefix.size()) == kCachePrefix) {
      response.setText(404, "Archivo no encontrado");
      return;
    }
    setJson(response, {{"ops", pageOps(invalidSessionPage())}});
    clearCookie(request, response);
    return;
  }
#ifdef WITH_TEST_HOOKS
  if (path == "/ui/test/value") {
    inTurn(
        session, response,
        [session, &request](HttpResponse& response) {
          auto it = session->testValues.find(request.param("name"));
          const bool found = it != session->testValues.end();
          response.setText(found ? 200 : 404, found ? it->second : "");
        },
        &setBusyText);
    return;
  }
  if (path == "/ui/test/hold") {
    // Test builds only: a request that keeps its session busy for `ms`
    // milliseconds (at most a minute), standing for a long load or report.
    int ms = std::clamp(std::atoi(request.param("ms").c_str()), 0, 60000);
    inTurn(
        session, response,
        [ms](HttpResponse& response) {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          response.setText(200, "hecho");
        },
        &setBusyText);
    return;
  }
  if (path == "/ui/test/set") {
    // Knobs for browser scenarios (a long work made slow).
    std::lock_guard sessionLock(session->requestMutex());
    session->testValues[request.param("name")] = request.param("value");
    response.setText(200, "");
    return;
  }
#endif
  if (path == "/ui/sync") {
    // The push channel does not wait for the session's running request.
    setJson(response, {{"ops", session->takePushed()}});
    return;
  }
  if (serveWork(*session, request, response)) return;
  if (std::string_view(path).substr(0, kCachePrefix.size()) == kCachePrefix) {
    serveCache(session, path.substr(kCachePrefix.size()), request, response);
    return;
  }
  if (request.method != "POST") {
    response.setText(405, "Método no permitido");
    return;
  }
  if (path != "/ui/event" && path != "/ui/rows") {
    response.setText(404, "Recurso no encontrado: " + path);
    return;
  }
  // Checked before the session's lock is taken: a hostile body costs its
  // sender a 400 and nothing else.
  std::optional<Json> parsed = parseUiBody(request.body);
  if (!parsed || !parsed->is_object()) {
    response.setText(400, "Solicitud mal formada.");
    return;
  }
  if (path == "/ui/event") {
    inTurn(
        session, response,
        [this, session, &request, body = std::move(*parsed)](HttpResponse& response) mutable {
          std::string renewedId;
          Json ops = runInSession(
              session, request, [&](Session& s) { serveEvent(s, body); }, &renewedId);
          setJson(response, {{"ops", ops}});
          if (session->ended())
            clearCookie(request, response);
          else if (!renewedId.empty())
            setCookie(request, response, renewedId);
        },
        &setBusyJson);
    return;
  }
  inTurn(
      session, response,
      [this, session, &request, body = std::move(*parsed)](HttpResponse& response) {
        Json result;
        Json ops = runInSession(session, request, [&](Session& s) {
          auto* grid = dynamic_cast<Grid*>(s.findControl(body.value("id", "")));
          if (!grid) throw std::runtime_error("La cuadrícula ya no existe");
          long long start = body.value("start", 0LL);
          int count = std::clamp(body.value("count", 100), 0, 5000);
          result = {{"total", grid->total()}, {"version", grid->prop("version")}, {"rows", grid->rows(start, count)}};
        });
        if (!result.is_object()) result = Json::object();
        result["ops"] = ops;
        setJson(response, result);
      },
      &setBusyJson);
}

bool SessionManager::serveWork(Session& session, const HttpRequest& request, HttpResponse& response) {
  if (request.path == "/ui/progress") {
    // busy: a request of the session is running now (its lock is taken), so
    // the browser keeps waiting for its answer however long it takes.
    std::unique_lock probe(session.requestMutex(), std::try_to_lock);
    const bool busy = !probe.owns_lock();
    if (probe.owns_lock()) probe.unlock();
    const WorkProgress p = session.work().progress();
    Json work = nullptr;
    if (p.running)
      work = {{"title", p.title},
              {"stage", p.stage},
              {"elapsed", p.elapsed.count()},
              {"cancellable", p.cancellable},
              {"stopping", p.stop != WorkStop::None}};
    setJson(response, {{"busy", busy}, {"work", work}});
    return true;
  }
  if (request.path == "/ui/cancel") {
    if (request.method != "POST") {
      response.setText(405, "Método no permitido");
      return true;
    }
    setJson(response, {{"cancelled", session.work().cancel()}});
    return true;
  }
  return false;
}

void SessionManager::serveCache(const std::shared_ptr<Session>& session, const std::string& rest,
                                const HttpRequest& request, HttpResponse& response) {
  // Only the session's own token opens its folder.
  size_t slash = rest.find('/');
  if (slash == std::string::npos || rest.substr(0, slash) != session->cacheToken()) {
    response.setText(404, "Archivo no encontrado");
    return;
  }
  inTurn(
      session, response,
      [session, rest, slash, &request](HttpResponse& response) {
        serveCachedFile(*session, rest, slash, request, response);
      },
      &setBusyText);
}

void SessionManager::serveCachedFile(Session& session, const std::string& rest, std::size_t slash,
                                     const HttpRequest& request, HttpResponse& response) {
  serveStaticFile(session.cacheFolder(), std::string_view(rest).substr(slash + 1), request, response);
  if (response.status == 200) {
    // A PDF opens in place (the browser's viewer inside a frame, with its own
    // save and print); every other file is a download.
    const std::string name = rest.substr(rest.rfind('/') + 1);
    const bool pdf = response.contentType == "application/pdf";
    response.addHeader("Content-Disposition",
                       std::string(pdf ? "inline" : "attachment") + "; filename=\"" + name + "\"");
    response.headers.erase(std::remove_if(response.headers.begin(), response.headers.end(),
                                          [](const auto& h) { return h.first == "Cache-Control"; }),
                           response.headers.end());
    response.addHeader("Cache-Control", "private, no-store");
  }
}

}  // namespace orva::ui
