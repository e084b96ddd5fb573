// A demo module folder with a started server module, for session tests.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "demo/DemoFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/isapi/ModuleFolder.h"
#include "server/TUniServerModule.h"
#include "support/TestSupport.h"

namespace orva::test {

class SessionFixture : public ::testing::Test {
 protected:
  // Creates the folder; `beforeStart` may change its files before the server
  // module reads them.
  void startModule(const std::function<void(const std::filesystem::path&)>& beforeStart = {}) {
    folder = tmp.path() / "modulo";
    demo::DemoOptions o;
    o.folder = folder;
    o.moduleLibrary = ORVA_MODULE_LIB;
    std::ostringstream quiet;
    o.progress = &quiet;
    demo::createDemoFolder(o);
    isapi::setModulePath(folder / "orva.so");
    config::DeploymentSettings::setCurrent(config::DeploymentSettings::load(folder / "orva.ini"));
    if (beforeStart) beforeStart(folder);
    server = std::make_unique<server::TUniServerModule>();
    server->UniGUIServerModuleBeforeInit();
    server->UniGUIServerModuleCreate();
  }

  void execMain(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "db" / "ORVAP_main.db").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  TempDir tmp;
  std::filesystem::path folder;
  std::unique_ptr<server::TUniServerModule> server;
};

}  // namespace orva::test
