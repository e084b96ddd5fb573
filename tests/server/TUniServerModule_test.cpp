#include "server/TUniServerModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/ui/CurrentSession.h"
#include "support/TestSupport.h"

namespace orva::server {
namespace {

using test::TempDir;
using test::writeFile;

class ServerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    base::setModulePath(dir.path() / "orva.so");
    config::DeploymentSettings d;
    d.settingsKey = "TestKeyText-0123456789abc";
    d.settingsIv = "00112233445566778899AABBCCDDEEFF";
    d.scrambleKey = "1234";
    config::DeploymentSettings::setCurrent(d);
  }
  TempDir dir;
};

TEST_F(ServerModule, NoSettingsFileLeavesFieldsEmptyAndConfigured) {
  TUniServerModule m;
  m.FPassword = "antes";
  m.UniGUIServerModuleBeforeInit();
  EXPECT_TRUE(m.FConexionConfigurada);
  EXPECT_EQ(m.FDataBase + m.FServer + m.FUser + m.FPassword, "");
}

TEST_F(ServerModule, PlainFileIsConvertedAtStartAndRead) {
  writeFile(dir.path() / "orva.cfg",
            "[NOMBRE BD: ORVAP_main]\n[SERVIDOR SQL: srv,1433]\n[USUARIO CNX: u]\n"
            "[PASSWORD CNX: clave]\n");
  TUniServerModule m;
  m.UniGUIServerModuleBeforeInit();
  EXPECT_TRUE(m.FConexionConfigurada);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "orva.cfg"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "orva.enc"));
  EXPECT_EQ(m.FDataBase, "ORVAP_main");
  EXPECT_EQ(m.FServer, "srv,1433");
  EXPECT_EQ(m.FUser, "u");
  EXPECT_EQ(m.FPassword, "clave");

  // The next start reads the encrypted file alone.
  TUniServerModule again;
  again.UniGUIServerModuleBeforeInit();
  EXPECT_EQ(again.FPassword, "clave");
}

TEST_F(ServerModule, UnreadableEncryptedFileClearsTheFlag) {
  std::filesystem::create_directory(dir.path() / "orva.enc");
  TUniServerModule m;
  m.UniGUIServerModuleBeforeInit();
  EXPECT_FALSE(m.FConexionConfigurada);
}

// The pages a user gets when the session is invalid, failed or ended: each
// shows the message it is given as text (escaped, never as markup) and a link
// that restarts the application at the address it is given.
TEST_F(ServerModule, ServerPagesShowTheirMessageAsTextAndALinkToRestart) {
  TUniServerModule m;
  m.UniGUIServerModuleCreate();
  struct Case {
    const char* name;
    const std::vector<std::string>& lines;
    const char* lead;  // text shown before the message ("" for none)
  } cases[] = {
      {"invalid session", m.InvalidSessionTemplate, ""},
      {"exception", m.ExceptionTemplate, "Se ha producido una excepción en la aplicación:"},
      {"terminated", m.TerminateTemplate, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = ui::renderTemplate(c.lines, "Sesión <b>", "/?a=1&b=2");
    const auto message = page.find(">Sesión &lt;b&gt;</p>");
    EXPECT_NE(message, std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"/?a=1&amp;b=2\">Reiniciar aplicación</a>"), std::string::npos) << page;
    EXPECT_EQ(page.find("[###"), std::string::npos) << page;
    if (*c.lead) {
      EXPECT_LT(page.find(c.lead), message) << page;
    }
  }
  // The invalid-session page declares its encoding: it is shown where no
  // HTTP header tells it (a browser's saved page).
  EXPECT_NE(ui::renderTemplate(m.InvalidSessionTemplate, "", "/").find("charset=\"UTF-8\""), std::string::npos);
  EXPECT_EQ(m.SessionTimeout(), TUniServerModule::kSessionTimeoutMs);
  EXPECT_EQ(m.AjaxTimeout(), TUniServerModule::kAjaxTimeoutMs);
}

struct RecordingSink : ui::ScriptSink {
  std::vector<std::string> scripts;
  void addScript(std::string_view s) override { scripts.emplace_back(s); }
};

TEST_F(ServerModule, LongProcessTimeoutsAreServerWideAndScriptGoesToCurrentSession) {
  TUniServerModule m;
  m.UniGUIServerModuleCreate();
  RecordingSink sink;
  {
    ui::CurrentSessionScope scope(&sink);
    m.AjustarTimeoutsParaProcesoLargo();
    EXPECT_EQ(m.SessionTimeout(), TUniServerModule::kLongProcessTimeoutMs);
    EXPECT_EQ(m.AjaxTimeout(), TUniServerModule::kLongProcessTimeoutMs);
    EXPECT_GT(m.AjaxTimeout(), TUniServerModule::kAjaxTimeoutMs);  // raised
    // The browser waits as long as the server lets the request run.
    ASSERT_EQ(sink.scripts.size(), 1u);
    EXPECT_EQ(sink.scripts[0], "Ext.Ajax.timeout = " + std::to_string(m.AjaxTimeout()) + ";");
    m.RestaurarTimeouts();
  }
  // After a long process the server-wide values stay at the restored ones,
  // not those of Create, and the browser is told the same.
  EXPECT_EQ(m.SessionTimeout(), TUniServerModule::kRestoredSessionTimeoutMs);
  EXPECT_EQ(m.AjaxTimeout(), TUniServerModule::kRestoredAjaxTimeoutMs);
  ASSERT_EQ(sink.scripts.size(), 2u);
  EXPECT_EQ(sink.scripts[1], "Ext.Ajax.timeout = " + std::to_string(m.AjaxTimeout()) + ";");
  m.RestaurarTimeouts();  // no session on this thread: nothing reaches the sink
  EXPECT_EQ(sink.scripts.size(), 2u);
}

TEST_F(ServerModule, HTTPCommandPassesRequestsToTheHookItWasGiven) {
  ui::HttpRequest req;
  req.method = "GET";
  req.path = "/api/ping";
  {
    TUniServerModule m;  // no hook: nothing is handled, the response stays untouched
    ui::HttpResponse res;
    bool handled = false;
    m.UniGUIServerModuleHTTPCommand(req, res, handled);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(res.headers.empty());
  }
  std::vector<std::string> seen;
  TUniServerModule m([&](const ui::HttpRequest& request, ui::HttpResponse& response, bool& handled) {
    seen.push_back(request.path);
    if (request.path != "/api/ping") return;
    response.status = 200;
    response.body = "hecho";
    handled = true;
  });
  for (const char* path : {"/api/ping", "/files/a.png"}) {
    SCOPED_TRACE(path);
    req.path = path;
    ui::HttpResponse res;
    bool handled = false;
    m.UniGUIServerModuleHTTPCommand(req, res, handled);
    EXPECT_EQ(handled, req.path == "/api/ping");
    EXPECT_EQ(res.body, handled ? "hecho" : "");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/api/ping", "/files/a.png"}));
}

}  // namespace
}  // namespace orva::server
