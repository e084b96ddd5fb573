// Browser sessions against hostile or careless clients: bodies that would
// exhaust a worker's stack, page loads that never sign in, a session id
// fixed before sign-in, cookies behind a TLS proxy.
#include <cstdlib>

#include "shell/UiFixture.h"

namespace orva::test {
namespace {

class UiSessionLimits : public UiFixture {
 protected:
  void TearDown() override {
    auto& manager = ui::SessionManager::instance();
    manager.sessionTimeoutMs = nullptr;
    manager.unsignedSessionTimeoutMs = nullptr;
    UiFixture::TearDown();
  }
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
  manager.sessionTimeoutMs = [] { return 3600000; };
  manager.unsignedSessionTimeoutMs = [] { return 60000; };
  manager.sweep();
  EXPECT_EQ(manager.sessionCount(), 6u);
  manager.unsignedSessionTimeoutMs = [] { return 0; };
  manager.sweep();
  EXPECT_EQ(manager.sessionCount(), 1u);
  Json ops = user.event("UniToolButton2", "click");
  EXPECT_TRUE(UiClient::find(ops, "page").is_null()) << ops.dump();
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

}  // namespace
}  // namespace orva::test
