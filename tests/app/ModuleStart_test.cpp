// The module's start: the deployment settings are loaded once from the module
// folder and handed to the parts that use them; a module whose settings do
// not load refuses to start; temp/ of earlier runs is emptied.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/Application.h"
#include "demo/DemoData.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/isapi/ExtensionAbi.h"
#include "platform/ui/WebApplication.h"
#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Regression: eight callers caught a settings failure and went on with
// defaults meant for tools (the API with no row or time limit and the main
// login instead of the read-only one). The module library itself, copied into
// a folder whose orva.ini is broken in each way, refuses to load with one
// Spanish line naming the cause; the host stops with one line too.
TEST(ModuleStart, ModuleWhoseSettingsDoNotLoadRefusesToStart) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* cause;
  } cases[] = {
      {"missing", [](const fs::path& d) { fs::remove(d / "orva.ini"); },
       "no se puede leer el archivo de ajustes de despliegue"},
      {"unreadable",
       [](const fs::path& d) {
         fs::remove(d / "orva.ini");
         fs::create_directory(d / "orva.ini");
       },
       "no se puede leer el archivo de ajustes de despliegue"},
      {"invalid value", [](const fs::path& d) { writeFile(d / "orva.ini", deploymentIni("[api]\nmax_rows = 10k\n")); },
       "clave 'api.max_rows' debe ser un entero"},
      {"missing key", [](const fs::path& d) { writeFile(d / "orva.ini", "[passwords]\nscramble_key = 1234\n"); },
       "falta la clave obligatoria 'settings_file.key'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path dir = tmp.path() / "modulo";
    fs::create_directories(dir / "temp");
    // A copy, not a link: each case loads a library of its own, whose
    // module folder is this one.
    fs::copy_file(ORVA_MODULE_LIB, dir / "orva.so");
    writeFile(dir / "orva.ini", deploymentIni());
    c.damage(dir);

    void* library = dlopen((dir / "orva.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto version = reinterpret_cast<ExtGetVersionFn>(dlsym(library, "GetExtensionVersion"));
    ASSERT_NE(version, nullptr);
    ExtVersion info{};
    EXPECT_EQ(version(&info), EXT_STATUS_ERROR);
    const std::string text = info.description;
    EXPECT_EQ(text.rfind("No se pudo iniciar el módulo: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    dlclose(library);

    std::string out;
    EXPECT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " " + dir.string() + " --listen 127.0.0.1:0", &out), 1);
    EXPECT_EQ(out.rfind("orva-host: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(c.cause), std::string::npos) << out;
  }
}

// The start installs what orva.ini says, once: the API's row limit comes from
// it, and a later change of the file does not reach the running module.
// Leftovers of a run killed during an export (a session's cache with a part
// cut mid-row, a temporary file of a commit) are gone after the start.
TEST(ModuleStart, SettingsLoadedOnceReachTheApiAndTempIsSwept) {
  ui::WebApplication::instance().terminate();
  TempDir tmp;
  const fs::path dir = tmp.path() / "modulo";
  useDemoModuleFolder(dir);
  fs::create_directories(dir / "temp" / "5f0c2a9e4b7d41c3a8e6f1d2b3c4a5e6");
  writeFile(dir / "temp" / "5f0c2a9e4b7d41c3a8e6f1d2b3c4a5e6" / "OrvaAnexo24MatUtilizado.CSV", "\xEF\xBB\xBFT\r\n1,2,");
  writeFile(dir / "temp" / ".Entradas.xlsx.0123456789ab.tmp", "PK");
  writeFile(dir / "orva.ini", readFile(dir / "orva.ini") + "\n[api]\nmax_rows = 1\n");
  config::DeploymentSettings::setCurrent(config::DeploymentSettings());  // whatever was there before the start

  app::registerApplication();
  app::startModule();
  EXPECT_EQ(config::DeploymentSettings::current().apiMaxRows, 1);
  EXPECT_TRUE(fs::is_empty(dir / "temp"));

  std::string key;
  for (const auto& k : demo::deriveDemoSecrets(1).apiKeys)
    if (k.state == "activa") key = k.key;
  ASSERT_FALSE(key.empty());
  auto monthly = [&] {
    ui::HttpRequest request;
    request.method = "GET";
    request.path = "/api/ejecutar/4";  // exports by month: several rows
    request.headers.emplace_back("X-API-Key", key);
    ui::HttpResponse response;
    ui::WebApplication::instance().handle(request, response);
    return response;
  };
  ui::HttpResponse r = monthly();
  EXPECT_EQ(r.status, 500) << r.body.substr(0, 300);
  EXPECT_NE(r.body.find("El reporte devuelve más de 1 registros"), std::string::npos) << r.body.substr(0, 300);

  writeFile(dir / "orva.ini", deploymentIni("[api]\nmax_rows = 0\n"));
  EXPECT_EQ(config::DeploymentSettings::current().apiMaxRows, 1);
  EXPECT_NE(monthly().body.find("El reporte devuelve más de 1 registros"), std::string::npos);
  ui::WebApplication::instance().terminate();
}

}  // namespace
}  // namespace orva::test
