// The real module behind orva-host, on a demo module folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "demo/DemoData.h"
#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

TEST(IsapiModuleEndToEnd, DemoFolderServesStaticFilesApiHookAndConvertsSettings) {
  TempDir tmp;
  fs::path dir = tmp.path() / "modulo";
  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  EXPECT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 1) << out;
  EXPECT_NE(out.find("no se sobrescribe"), std::string::npos) << out;
  ASSERT_TRUE(fs::exists(dir / "orva.cfg"));
  writeFile(dir / "files" / "hola.txt", "hola");

  HostProcess host(dir);
  HttpClient c(host.port());
  HttpReply r = c.request("GET", "/files/hola.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hola");
  EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
  // The first request created the server module, which converted the settings.
  EXPECT_FALSE(fs::exists(dir / "orva.cfg"));
  EXPECT_TRUE(fs::exists(dir / "orva.enc"));

  EXPECT_EQ(c.request("GET", "/files/%2E%2E/orva.ini").status, 403);
  EXPECT_EQ(c.request("GET", "/files/../orva.ini").status, 403);

  // A file answered once and then repeated by the host keeps its headers, and
  // the folder's checks still apply when the name later leads outside.
  writeFile(dir / "files" / "otro.txt", "otro");
  // The host repeats only a file whose change time lies further back than its
  // clock's tick; the kernel sets that time, so time has to pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  HttpReply first = c.request("GET", "/files/otro.txt");
  HttpReply again = c.request("GET", "/files/otro.txt?v=1");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(again.body, "otro");
  EXPECT_EQ(again.headers, first.headers);
  fs::remove(dir / "files" / "otro.txt");
  fs::create_symlink(dir / "orva.ini", dir / "files" / "otro.txt");
  r = c.request("GET", "/files/otro.txt");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body.find("settings_file"), std::string::npos);

  r = c.request("OPTIONS", "/api/lo-que-sea");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
  EXPECT_EQ(r.headers["access-control-allow-methods"], "GET, POST, OPTIONS");
  EXPECT_EQ(r.headers["access-control-allow-headers"], "Content-Type, X-API-Key");
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");

  r = c.request("GET", "/files/api/x");  // the hook sees "/api/" first
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(host.stop(), 0);
}

// kill -9 in the middle of --init-demo leaves no folder under the final name
// (the host would serve it half-built), and the next run builds it.
TEST(IsapiModuleEndToEnd, InterruptedDemoCreationLeavesNothingUnderTheFinalName) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "modulo";
  const fs::path staging = tmp.path() / ".modulo.creando";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(ORVA_HOST_BIN, ORVA_HOST_BIN, "--init-demo", dir.c_str(), "--scale", "400", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the databases are being written, then kill.
  eventually([&] { return fs::exists(staging / "db" / "ORVAP_main.db"); }, std::chrono::seconds(30));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the creation ended before it could be interrupted";
  EXPECT_FALSE(fs::exists(dir));

  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  EXPECT_TRUE(fs::exists(dir / "DEMO-ACCESS.txt"));
  EXPECT_FALSE(fs::exists(staging));
}

// The ids of the named controls of a UI answer's ops, learnt into `ids`.
void learnIds(const nlohmann::json& node, std::map<std::string, std::string>& ids) {
  if (node.is_array()) {
    for (const auto& n : node) learnIds(n, ids);
    return;
  }
  if (!node.is_object()) return;
  if (node.contains("name") && node.contains("id") && node["id"].is_string())
    ids[node["name"].get<std::string>()] = node["id"].get<std::string>();
  for (const auto& [key, value] : node.items())
    if (value.is_object() || value.is_array()) learnIds(value, ids);
}

// Files and folders under `dir` (links not followed) whose mode gives `bits`.
std::vector<std::string> withBits(const fs::path& dir, fs::perms bits) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) continue;
    if ((it->symlink_status().permissions() & bits) != fs::perms::none)
      found.push_back(fs::relative(it->path(), dir).string());
  }
  return found;
}

fs::perms modeOf(const fs::path& file) {
  return fs::symlink_status(file).permissions() & fs::perms::all;
}

// Regression: under the usual umask 022 every file was world-readable: the
// settings with their keys, the demo's passwords, the databases, the logs and
// the exports. The host sets its own mask whatever it inherits; secrets are
// for the service account alone.
TEST(IsapiModuleEndToEnd, NothingIsWorldReadableAndSecretsAreTheAccountsAlone) {
  struct Umask {
    mode_t previous = ::umask(022);  // the usual default, inherited by the host
    ~Umask() { ::umask(previous); }
  } umaskOfTheShell;
  TempDir tmp;
  const fs::path dir = tmp.path() / "modulo";
  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  EXPECT_EQ(withBits(dir, fs::perms::others_all), std::vector<std::string>{});
  EXPECT_EQ(modeOf(dir / "orva.ini"), fs::perms(0640));
  EXPECT_EQ(modeOf(dir / "orva.cfg"), fs::perms(0600));
  EXPECT_EQ(modeOf(dir / "DEMO-ACCESS.txt"), fs::perms(0600));
  EXPECT_EQ(modeOf(dir), fs::perms(0750));

  // The first start encrypts the settings file; a sign-in and an export
  // write logs, the session's cache folder and the workbook.
  HostProcess host(dir);
  HttpClient http(host.port());
  HttpReply page = http.request("GET", "/");
  ASSERT_EQ(page.status, 200);
  const std::string setCookie = page.headers["set-cookie"];
  std::string cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';')) + "\r\n";
  const std::string marker = "<script id=\"orva-boot\" type=\"application/json\">";
  const size_t a = page.body.find(marker) + marker.size();
  std::string boot = page.body.substr(a, page.body.find("</script>", a) - a);
  for (size_t p = boot.find("<\\/"); p != std::string::npos; p = boot.find("<\\/", p)) boot.replace(p, 3, "</");
  std::map<std::string, std::string> ids;
  learnIds(nlohmann::json::parse(boot)["ops"], ids);
  std::string password;
  for (const auto& u : demo::deriveDemoSecrets(1).users)
    if (u.login == "admin") password = u.password;
  int seq = 0;
  auto event = [&](const std::string& name, nlohmann::json values = nlohmann::json::object()) {
    nlohmann::json body = {{"seq", ++seq},
                           {"id", ids[name]},
                           {"event", name == "UniTimer1" ? "timer" : "click"},
                           {"params", nlohmann::json::object()},
                           {"values", values}};
    HttpReply r = http.request("POST", "/ui/event", body.dump(), cookie + "Content-Type: application/json\r\n");
    EXPECT_EQ(r.status, 200) << name;
    nlohmann::json ops = nlohmann::json::parse(r.body, nullptr, false);
    learnIds(ops, ids);
    // The sign-in gives the session a new id.
    if (const std::string renewed = r.headers["set-cookie"]; !renewed.empty())
      cookie = "Cookie: " + renewed.substr(0, renewed.find(';')) + "\r\n";
    return ops;
  };
  const std::string captcha = http.request("GET", "/ui/test/value?name=captcha", "", cookie).body;
  event("btnEntrar", {{ids["UniEdit1"], captcha}, {ids["edtUsuario"], "admin"}, {ids["edtPasswd"], password}});
  ASSERT_TRUE(ids.count("UniToolButton3"));
  event("UniToolButton3");  // products
  event("btnCargarInfo");
  event("UniTimer1");
  std::string url;
  const nlohmann::json exported = event("btnExportarExcel");
  for (const auto& op : exported["ops"])
    if (op.value("op", "") == "download") url = op.value("url", "");
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(http.request("GET", url, "", cookie).status, 200);

  // host-output.log is the test's own capture of the host's output.
  EXPECT_EQ(withBits(dir, fs::perms::others_all), std::vector<std::string>{"host-output.log"});
  EXPECT_EQ(modeOf(dir / "orva.enc"), fs::perms(0600));
  std::vector<std::string> workbooks;
  for (const auto& e : fs::recursive_directory_iterator(dir / "temp"))
    if (e.path().extension() == ".xlsx") workbooks.push_back(e.path().filename().string());
  EXPECT_EQ(workbooks.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "ORVAPradel24-archivos.log"));
  EXPECT_EQ(host.stop(), 0);
}

// --check on a healthy demo folder passes; each damage an administrator can do
// fails the line that names it, and the exit code says so.
TEST(IsapiModuleEndToEnd, CheckNamesEachDamageOfTheModuleFolder) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "modulo";
  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string() + " 2>/dev/null", &out), 0) << out;
  const std::string check = std::string(ORVA_HOST_BIN) + " --check " + dir.string();
  ASSERT_EQ(runCommand(check, &out), 0) << out;
  EXPECT_EQ(out.find("[FALLA]"), std::string::npos) << out;
  EXPECT_NE(out.find("[AVISO] Base de datos ORVAP_PlantaOeste"), std::string::npos)
      << out;  // listed, not on the server
  // A login of the API's own means nothing to the embedded engine: said, not failed.
  ASSERT_EQ(runCommand("ORVA_API_USER=orva_api " + check, &out), 0) << out;
  EXPECT_NE(out.find("[AVISO] Inicio de sesión de la API: [api] user no se usa con el motor integrado; sus "
                     "consultas EXEC (1) corren en una conexión propia de la API"),
            std::string::npos)
      << out;
  {
    HostProcess host(dir);  // the first start encrypts the connection settings
    HttpClient(host.port()).request("GET", "/api/ping");
  }
  ASSERT_EQ(runCommand(check, &out), 0) << out;
  EXPECT_NE(out.find("[ OK ]  Archivo de conexión: " + (dir / "orva.enc").string() + " se descifra"), std::string::npos)
      << out;

  const struct {
    const char* what;
    std::function<void()> damage;
    const char* failedLine;
  } cases[] = {
      {"plantilla vacía",
       [&] {
         execSqlite(dir / "db" / "ORVAP_main.db",
                    "UPDATE Cf_Reporte SET Rep_Plantilla = '<reporte>' WHERE Rep_Consecutivo = 2");
       },
       "[FALLA] Plantillas de reporte: RepSalidasTempxPeriodo.fr3: "},
      {"tabla ausente", [&] { execSqlite(dir / "db" / "ORVAP_PlantaSur.db", "DROP TABLE De_PedimentoDet"); },
       "[FALLA] Base de datos ORVAP_PlantaSur: faltan: De_PedimentoDet"},
      {"temp no es carpeta",
       [&] {
         fs::remove_all(dir / "temp");
         writeFile(dir / "temp", "");
       },
       "[FALLA] Carpeta temp/: no existe"},
      {"sin cliente del navegador", [&] { fs::remove(dir / "files" / "ui"); }, "[FALLA] Cliente del navegador: "},
      {"otra clave del archivo de conexión",
       [&] {
         std::string ini = readFile(dir / "orva.ini");
         const size_t at = ini.find("key = ") + 6;
         ini.replace(at, 25, std::string(25, 'x'));
         writeFile(dir / "orva.ini", ini);
       },
       "[FALLA] Archivo de conexión: "},
      {"sin ajustes de despliegue", [&] { fs::remove(dir / "orva.ini"); }, "[FALLA] Ajustes de despliegue: "},
  };
  for (const auto& c : cases) {
    c.damage();
    EXPECT_EQ(runCommand(check, &out), 1) << c.what << "\n" << out;
    EXPECT_NE(out.find(c.failedLine), std::string::npos) << c.what << "\n" << out;
  }
  EXPECT_NE(out.find("1 comprobación falló."), std::string::npos) << out;  // nothing else is read without the settings
}

}  // namespace
}  // namespace orva::test
