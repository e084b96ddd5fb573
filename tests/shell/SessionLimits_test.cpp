// Browser sessions against hostile or careless clients: bodies that would
// exhaust a worker's stack, page loads that never sign in, a session id
// fixed before sign-in, cookies behind a TLS proxy.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "shell/UiFixture.h"
#include "support/TestPaths.h"

namespace orva::test {
namespace {

class UiSessionLimits : public UiFixture {
 protected:
  ui::ServerModuleBase& server() { return *ui::WebApplication::instance().serverModule(); }
  Json signInOpened(UiClient& c, const std::string& user) {
    return c.event("btnEntrar", "click", Json::object(),
                   {{"UniEdit1", "aaaaa"}, {"edtUsuario", user}, {"edtPasswd", passwords[user]}});
  }
};

// Fault: an event whose params nested 200,000 arrays overflowed the stack
// while the body was copied, and the whole host went down with every session.
TEST_F(UiSessionLimits, HostileBodiesGet400AndTheSessionGoesOn) {
  UiClient c;
  c.open();
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    const char* path;
    std::string body;
  } cases[] = {
      {"/ui/event", R"({"id":")" + c.idOf("btnEntrar") + R"(","event":"click","params":{"a":)" + deep + "}}"},
      {"/ui/event", R"({"id":"x","event":"click","values":{"x":")" + std::string(2 << 20, 'x') + "\"}}"},
      {"/ui/event", "[1,2,3]"},
      {"/ui/rows", R"({"id":"x","start":)" + deep + "}"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + k.body.substr(0, 60));
    ui::HttpResponse r = c.send("POST", k.path, k.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Solicitud mal formada.");
  }
  Json ops = c.event("btnEntrar", "click", Json::object(), {{"UniEdit1", ""}});
  EXPECT_EQ(UiClient::messages(ops), "En necesario capturar el captcha antes de intentar ingresar.\n");
}

// Fault: 300 page loads without a cookie filled the session limit for the
// whole session time-out, and every real visitor got 503.
TEST_F(UiSessionLimits, UnsignedSessionsAreFewPerAddressAndEndSoon) {
  auto& manager = ui::SessionManager::instance();
  server().MaxUnsignedSessionsPerAddress = 3;
  server().TrustedProxies = {"10.0.0.1"};
  auto from = [](const std::string& address, const std::string& forwarded = "") {
    UiClient c;
    c.remoteAddress = address;
    if (!forwarded.empty()) c.extraHeaders.push_back({"X-Forwarded-For", forwarded});
    return c;
  };
  std::vector<UiClient> same(3, from("192.0.2.7"));
  for (auto& c : same) EXPECT_EQ(c.send("GET", "/", "").status, 200);
  UiClient extra = from("192.0.2.7");
  ui::HttpResponse refused = extra.send("GET", "/", "");
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.body.find("Hay demasiadas sesiones abiertas sin iniciar sesión desde su dirección."),
            std::string::npos);
  EXPECT_TRUE(extra.cookie.empty());
  // Other addresses are not affected; behind the trusted proxy the browser's
  // address counts, and an untrusted sender's claim does not.
  EXPECT_EQ(from("192.0.2.8").send("GET", "/", "").status, 200);
  EXPECT_EQ(from("10.0.0.1", "192.0.2.9").send("GET", "/", "").status, 200);
  EXPECT_EQ(from("10.0.0.1", "192.0.2.7").send("GET", "/", "").status, 429);
  EXPECT_EQ(from("192.0.2.7", "192.0.2.10").send("GET", "/", "").status, 429);

  // A signed-in session no longer counts against its address.
  UiClient& user = same[0];
  user.open();
  ASSERT_FALSE(UiClient::find(signInOpened(user, "admin"), "tree").is_null());
  UiClient later = from("192.0.2.7");
  EXPECT_EQ(later.send("GET", "/", "").status, 200);

  // Past the short time-out only the signed-in session is left.
  manager.sweep({3600000, 60000});
  EXPECT_EQ(manager.sessionCount(), 6u);
  manager.sweep({3600000, 0});
  EXPECT_EQ(manager.sessionCount(), 1u);
  Json ops = user.event("UniToolButton2", "click");
  EXPECT_TRUE(UiClient::find(ops, "page").is_null()) << ops.dump();
}

// Fault: 15 addresses with 20 unsigned sessions each filled the server's
// 300 places, and every other visitor got 503 until they timed out; an IPv6
// client could use as many addresses of its /64 as it liked.
TEST_F(UiSessionLimits, UnsignedSessionsHaveABudgetAndTheOldestIdleGivesWay) {
  auto& manager = ui::SessionManager::instance();
  server().MaxSessions = 6;
  server().MaxUnsignedSessions = 3;
  server().MaxUnsignedSessionsPerAddress = 2;
  auto from = [](const std::string& address) {
    UiClient c;
    c.remoteAddress = address;
    return c;
  };
  UiClient user;
  ASSERT_FALSE(UiClient::find(signIn(user, "admin"), "tree").is_null());

  // One /64 is one client: its second address finds the per-address cap.
  std::vector<UiClient> visitors = {from("2001:db8:1:2::1"), from("2001:db8:1:2:ffff:ffff:ffff:fffe"),
                                    from("192.0.2.1")};
  for (auto& v : visitors) ASSERT_FALSE(v.open().empty()) << v.lastPage;
  EXPECT_EQ(from("[2001:db8:1:2::77]").send("GET", "/", "").status, 429);
  EXPECT_EQ(manager.sessionCount(), 4u);

  // The budget of three is full: each newcomer takes the place of the
  // unsigned session idle the longest, never the signed-in one's.
  visitors[1].event("UniBitBtn1", "click");  // the second visitor is active again
  for (const char* address : {"2001:db8:1:3::1", "198.51.100.1"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(from(address).send("GET", "/", "").status, 200);
    EXPECT_EQ(manager.sessionCount(), 4u);
  }
  auto ended = [](UiClient& c) { return !UiClient::find(c.event("UniBitBtn1", "click"), "page").is_null(); };
  EXPECT_TRUE(ended(visitors[0]));
  EXPECT_FALSE(ended(visitors[1]));
  EXPECT_TRUE(ended(visitors[2]));
  EXPECT_TRUE(UiClient::find(user.event("UniToolButton2", "click"), "page").is_null());

  // The server full of signed-in sessions: a visitor is refused, nobody ends.
  server().MaxSessions = 2;
  server().MaxUnsignedSessions = 0;
  UiClient second;
  ASSERT_FALSE(UiClient::find(signIn(second, "admin"), "tree").is_null());
  EXPECT_EQ(manager.sessionCount(), 2u) << "the unsigned ones gave way to the second user";
  ui::HttpResponse refused = from("203.0.113.9").send("GET", "/", "");
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find("Se alcanzó el número máximo de sesiones simultáneas."), std::string::npos);
  EXPECT_TRUE(UiClient::find(user.event("UniToolButton2", "click"), "page").is_null());
  EXPECT_TRUE(UiClient::find(second.event("UniToolButton2", "click"), "page").is_null());
}

// Fault: the id a browser had before signing in stayed valid afterwards, so
// an id planted or seen before sign-in opened the signed-in session.
TEST_F(UiSessionLimits, SignInRenewsTheSessionId) {
  UiClient c;
  c.open();
  const std::string before = c.cookie;
  ASSERT_FALSE(UiClient::find(signInOpened(c, "admin"), "tree").is_null());
  EXPECT_NE(c.cookie, before);
  EXPECT_EQ(c.cookie.size(), 32u);
  EXPECT_EQ(c.lastSetCookie, "ORVASESSION=" + c.cookie + "; Path=/; HttpOnly; SameSite=Strict");
  // The new id goes on working, the old one is no session at all.
  EXPECT_TRUE(UiClient::find(c.event("UniToolButton2", "click"), "page").is_null());
  UiClient stale;
  stale.cookie = before;
  Json ops = stale.event("UniToolButton2", "click");
  EXPECT_NE(UiClient::find(ops, "page")["html"].get<std::string>().find("Sesión inválida o sesión caducada."),
            std::string::npos);
  EXPECT_TRUE(stale.cookie.empty());
}

TEST_F(UiSessionLimits, CookieIsSecureWhenATrustedProxySaysHttps) {
  server().TrustedProxies = {"10.0.0.1"};
  struct Case {
    const char* peer;
    const char* proto;
    bool secure;
  } cases[] = {{"10.0.0.1", "https", true}, {"10.0.0.1", "http", false}, {"192.0.2.5", "https", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.peer) + " " + k.proto);
    UiClient c;
    c.remoteAddress = k.peer;
    c.extraHeaders.push_back({"X-Forwarded-Proto", k.proto});
    c.open();
    EXPECT_EQ(c.lastSetCookie.find("; Secure") != std::string::npos, k.secure) << c.lastSetCookie;
    ASSERT_FALSE(UiClient::find(signInOpened(c, "admin"), "tree").is_null());
    EXPECT_EQ(c.lastSetCookie.find("; Secure") != std::string::npos, k.secure) << c.lastSetCookie;
  }
}

// The same through the real host and module library. Fault: the module
// library ignored the ORVA_ environment overrides of its deployment settings
// (its naming was reset by a static initialiser running after the module's
// own registration).
TEST(UiSessionLimitsHost, HostileBodyAndThePerAddressLimitThroughTheHost) {
  TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "modulo";
  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  ::setenv("ORVA_SESSIONS_UNSIGNED_PER_ADDRESS", "1", 1);
  HostProcess host(dir);
  ::unsetenv("ORVA_SESSIONS_UNSIGNED_PER_ADDRESS");
  HttpClient c(host.port());
  HttpReply page = c.request("GET", "/");
  ASSERT_EQ(page.status, 200);
  const std::string setCookie = page.headers["set-cookie"];
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  ASSERT_EQ(cookie.rfind("ORVASESSION=", 0), 0u) << setCookie;

  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  HttpReply refused = c.request("POST", "/ui/event", R"({"id":"c1","event":"click","params":{"a":)" + deep + "}}",
                                "Cookie: " + cookie + "\r\nContent-Type: application/json\r\n");
  EXPECT_EQ(refused.status, 400);
  // The host is alive, and this address has used its one unsigned session.
  HttpReply second = c.request("GET", "/");
  EXPECT_EQ(second.status, 429);
  EXPECT_NE(second.body.find("Hay demasiadas sesiones abiertas sin iniciar sesión"), std::string::npos);
  EXPECT_EQ(host.stop(), 0);
}

// Fault: a long request in one session and 20 more events from its cookie
// (tabs, timers) held all 16 workers while they waited for the session;
// /api/ping of another client took 18 s and every other screen froze. The
// waiting events now hold no worker: a few wait in the session's line and
// run after the long one, the rest are told at once that the session is
// busy, and other clients and sessions are answered meanwhile.
TEST(UiSessionLimitsHost, OneBusySessionHoldsNoWorkersWhileItsRequestsWait) {
  TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "modulo";
  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  ::setenv("ORVA_HOST_WORKERS", "4", 1);
  ::setenv("ORVA_SESSIONS_QUEUE", "8", 1);
  HostProcess host(dir);
  ::unsetenv("ORVA_HOST_WORKERS");
  ::unsetenv("ORVA_SESSIONS_QUEUE");
  auto cookieOf = [&] {
    HttpReply page = HttpClient(host.port()).request("GET", "/");
    const std::string setCookie = page.headers["set-cookie"];
    return setCookie.substr(0, setCookie.find(';'));
  };
  const std::string busy = cookieOf(), other = cookieOf();
  ASSERT_EQ(busy.rfind("ORVASESSION=", 0), 0u);
  const std::string event = R"({"id":"nadie","event":"click"})";
  const std::string eventHeaders =
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(event.size()) + "\r\nCookie: ";

  HttpClient longOne(host.port());
  longOne.sendRaw("GET /ui/test/hold?ms=4000 HTTP/1.1\r\nHost: x\r\nCookie: " + busy + "\r\n\r\n");
  // The session tells its polls when a request of it runs.
  ASSERT_TRUE(eventually([&] {
    return HttpClient(host.port())
               .request("GET", "/ui/progress", "", "Cookie: " + busy + "\r\n")
               .body.find("\"busy\":true") != std::string::npos;
  }));
  std::vector<std::unique_ptr<HttpClient>> waiting;
  for (int i = 0; i < 20; ++i) {
    waiting.push_back(std::make_unique<HttpClient>(host.port()));
    waiting.back()->sendRaw("POST /ui/event HTTP/1.1\r\nHost: x\r\n" + eventHeaders + busy + "\r\n\r\n" + event);
  }
  // Every event has reached the session: those beyond its line have their
  // answer already.
  EXPECT_TRUE(eventually([&] {
    return std::count_if(waiting.begin(), waiting.end(), [](const auto& c) { return c->answerWaiting(); }) >= 12;
  }));

  // Another client and another session, while the busy one still works.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpClient(host.port()).request("GET", "/api/ping").status, 200);
  HttpReply otherAnswer =
      HttpClient(host.port())
          .request("POST", "/ui/event", event, "Content-Type: application/json\r\nCookie: " + other + "\r\n");
  EXPECT_EQ(otherAnswer.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "others waited for the busy session";
  EXPECT_EQ(longOne.readReply(std::chrono::milliseconds(1)).status, 0) << "the long request should still run";

  int answered = 0, told = 0;
  for (auto& c : waiting) {
    HttpReply r = c->readReply(std::chrono::seconds(15));
    if (r.status == 200) {
      ++answered;
      EXPECT_NE(r.body.find("\"ops\""), std::string::npos) << r.body;
    } else {
      ++told;
      EXPECT_EQ(r.status, 503);
      EXPECT_EQ(r.headers["retry-after"], "1");
      EXPECT_EQ(r.body, R"({"busy":"La sesión está ocupada; espere a que termine la operación en curso."})");
    }
  }
  EXPECT_EQ(answered, 8) << "the session's line";
  EXPECT_EQ(told, 12);
  HttpReply longAnswer = longOne.readReply(std::chrono::seconds(10));
  EXPECT_EQ(longAnswer.status, 200);
  EXPECT_EQ(longAnswer.body, "hecho");
  EXPECT_EQ(host.stop(), 0);
}

}  // namespace
}  // namespace orva::test
