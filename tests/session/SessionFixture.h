// A demo module folder with a started server module, for session tests.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "demo/DemoFolder.h"
#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "server/TUniServerModule.h"
#include "support/TestSupport.h"

namespace orva::test {

class SessionFixture : public ::testing::Test {
 protected:
  // Creates the folder; `beforeStart` may change its files before the server
  // module reads them.
  void startModule(const std::function<void(const std::filesystem::path&)>& beforeStart = {}) {
    folder = tmp.path() / "modulo";
    useDemoModuleFolder(folder);
    if (beforeStart) beforeStart(folder);
    server = std::make_unique<server::TUniServerModule>();
    server->UniGUIServerModuleBeforeInit();
    server->UniGUIServerModuleCreate();
  }

  void execMain(const std::string& sql) { execSqlite(folder / "db" / "ORVAP_main.db", sql); }

  TempDir tmp;
  std::filesystem::path folder;
  std::unique_ptr<server::TUniServerModule> server;
};

}  // namespace orva::test
