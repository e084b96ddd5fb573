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

TEST_F(ServerModule, CreationSetsMessagesTemplatesAndTimeouts) {
  TUniServerModule m;
  m.UniGUIServerModuleCreate();
  EXPECT_EQ(m.TerminateMessage, "Sesión web finalizada.");
  EXPECT_EQ(m.LoadingMessage, "Cargando...");
  EXPECT_EQ(m.UnavailableErrMsg, "Error de comunicación");
  EXPECT_EQ(m.InvalidSessionMessage, "Sesión inválida o sesión caducada.");
  ASSERT_EQ(m.InvalidSessionTemplate.size(), 7u);
  EXPECT_EQ(m.InvalidSessionTemplate[1], "<head><meta charset=\"UTF-8\"></head>");
  ASSERT_EQ(m.ExceptionTemplate.size(), 7u);
  EXPECT_EQ(m.ExceptionTemplate[2],
            "<p style=\"text-align:center;color:#A05050\">Se ha producido una excepción en la aplicación:</p>");
  ASSERT_EQ(m.TerminateTemplate.size(), 6u);
  EXPECT_EQ(m.SessionTimeout(), 7200000);
  EXPECT_EQ(m.AjaxTimeout(), 2700000);

  std::string page = ui::renderTemplate(m.InvalidSessionTemplate, "Sesión <b>", "/?a=1&b=2");
  EXPECT_NE(page.find(">Sesión &lt;b&gt;</p>\r\n"), std::string::npos);
  EXPECT_NE(page.find("href=\"/?a=1&amp;b=2\""), std::string::npos);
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
    EXPECT_EQ(m.SessionTimeout(), 3600000);
    EXPECT_EQ(m.AjaxTimeout(), 3600000);
    m.RestaurarTimeouts();
  }
  // After a long process the server-wide values stay at 10 and 1 minutes.
  EXPECT_EQ(m.SessionTimeout(), 600000);
  EXPECT_EQ(m.AjaxTimeout(), 60000);
  EXPECT_EQ(sink.scripts, (std::vector<std::string>{"Ext.Ajax.timeout = 3600000;", "Ext.Ajax.timeout = 60000;"}));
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
