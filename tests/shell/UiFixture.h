// A demo module folder served in-process through the web framework, with a
// login form whose captcha word is always "aaaaa".
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>

#include "app/Application.h"
#include "demo/DemoFolder.h"
#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/ui/SessionManager.h"
#include "session/TUniMainModule.h"
#include "shell/UiClient.h"
#include "signin/SignInThrottle.h"
#include "signin/TUniLoginForm1.h"
#include "support/TestSupport.h"

namespace orva::test {

struct ZeroRandom : signin::CaptchaRandom {
  int random(int) override { return 0; }
};

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(const std::function<void(const std::filesystem::path&)>& beforeStart = {}) {
    ui::WebApplication::instance().terminate();
    // Failed sign-ins of earlier tests (all from one address) must not slow this one.
    signin::SignInThrottle::instance().reset();
    folder = tmp.path() / "modulo";
    useDemoModuleFolder(folder);
    if (beforeStart) beforeStart(folder);
    app::registerApplication();
    ui::UiApplication a = ui::SessionManager::instance().application();
    a.createLoginForm = [fault = cacheWriteFault, last = lastSession](ui::Session& s) -> std::unique_ptr<ui::Form> {
      *last = &s;
      s.setCacheWriteFault(*fault);
      return std::make_unique<signin::TUniLoginForm1>(s, static_cast<session::TUniMainModule&>(*s.module()),
                                                      std::make_unique<ZeroRandom>());
    };
    ui::SessionManager::instance().setApplication(std::move(a));
    // Demo passwords, as the demo folder lists them.
    std::ifstream in(folder / "DEMO-ACCESS.txt");
    std::string line;
    std::regex entry(R"(^([^;=\[][^=]*?) = (\S+)$)");
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_match(line, m, entry)) passwords[m[1]] = m[2];
  }

  void TearDown() override { ui::WebApplication::instance().terminate(); }

  void execMain(const std::string& sql) { execSqlite(folder / "db" / "ORVAP_main.db", sql); }
  // The same on one of the demo's databases, by name ("ORVAP_PlantaNorte").
  void execDb(const std::string& database, const std::string& sql) {
    execSqlite(folder / "db" / (database + ".db"), sql);
  }

  // Signs in through the login form; returns the answer's ops.
  Json signIn(UiClient& c, const std::string& user) {
    c.open();
    return c.event("btnEntrar", "click", Json::object(),
                   {{"UniEdit1", "aaaaa"}, {"edtUsuario", user}, {"edtPasswd", passwords[user]}});
  }

  // The files that every session's screens write fail as on a full disk
  // once this many bytes are in them (none: they do not fail). Read when a
  // session starts.
  std::shared_ptr<std::optional<base::WriteFault>> cacheWriteFault =
      std::make_shared<std::optional<base::WriteFault>>();
  // The session whose login form was created last (the last client's).
  std::shared_ptr<ui::Session*> lastSession = std::make_shared<ui::Session*>(nullptr);

  // Every file under the module's temp/ folder (the sessions' caches),
  // sorted: what a failed export must not leave behind.
  std::vector<std::string> cacheFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder / "temp", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_directory()) files.push_back(std::filesystem::relative(it->path(), folder / "temp").string());
    std::sort(files.begin(), files.end());
    return files;
  }

  TempDir tmp;
  std::filesystem::path folder;
  std::map<std::string, std::string> passwords;
};

}  // namespace orva::test
