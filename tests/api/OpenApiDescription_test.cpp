// docs/openapi.yaml against the live demo: the description is valid OpenAPI
// 3.1, every real answer matches it (no member it lacks), and every status and
// member it describes shows up in a real answer. The answers are collected
// here and checked by tests/api/openapi-check.mjs with a maintained validator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(OpenApiDescription, MatchesEveryAnswerOfTheDemoAndEveryDescribedAnswerHappens) {
  std::string out;
  if (runCommand("command -v node", &out) != 0) GTEST_SKIP() << "node is not installed";
  TempDir tmp;
  const fs::path dir = tmp.path() / "modulo";
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string() + " 2>/dev/null", &out), 0) << out;
  std::smatch m;
  const std::string access = readFile(dir / "DEMO-ACCESS.txt");
  ASSERT_TRUE(std::regex_search(access, m, std::regex("Integración ERP = ([0-9a-f]+)")));
  const std::string key = m[1];
  const fs::path main = dir / "db" / "ORVAP_main.db";
  // A published statement that fails in the database.
  execSqlite(main,
             "INSERT INTO Ca_Consulta (Cos_Consecutivo, Cos_Nombre, Cos_Comentario, Cos_SQL, Cos_FormaTag, "
             "ClR_ReporteClasif, Cos_MultiBD) VALUES (90, 'Rota', NULL, 'SELECT * FROM Zz_NoExiste', 53, 1, 'N')");

  HostProcess host(dir);
  HttpClient client(host.port());
  json answers = json::array();
  auto ask = [&](const std::string& method, const std::string& target, bool withKey = true) {
    const HttpReply r = client.request(method, target, "", withKey ? "X-API-Key: " + key + "\r\n" : "");
    json headers = json::object();
    for (const auto& [name, value] : r.headers) headers[name] = value;
    answers.push_back(
        {{"method", method}, {"path", target}, {"status", r.status}, {"headers", headers}, {"body", r.body}});
  };
  ask("GET", "/api/ping", false);
  ask("POST", "/api/ping", false);
  for (const char* p :
       {"/api/ping", "/api/clasificaciones", "/api/reportes/1", "/api/parametros/2", "/api/ejecutar/2", "/api/otra"})
    ask("OPTIONS", p, false);
  for (const char* p : {"/api/clasificaciones", "/api/reportes", "/api/reportes/1", "/api/parametros",
                        "/api/parametros/2", "/api/ejecutar", "/api/ejecutar/2", "/api/otra"})
    ask("GET", p, false);  // 401 everywhere but ping
  ask("POST", "/api/clasificaciones", false);
  ask("POST", "/api/clasificaciones");
  ask("GET", "/api/clasificaciones");
  ask("GET", "/api/reportes");
  ask("GET", "/api/reportes/1");
  ask("GET", "/api/reportes/999");
  ask("GET", "/api/parametros");
  ask("GET", "/api/parametros/1");
  ask("GET", "/api/parametros/2");
  ask("GET", "/api/parametros/999");
  ask("GET", "/api/ejecutar");
  ask("GET", "/api/ejecutar/1");
  ask("GET", "/api/ejecutar/2?FechaIni=2024-01-01&FechaFin=2024-12-31");
  ask("GET", "/api/ejecutar/2?FechaIni=2024-01-01");
  ask("GET", "/api/ejecutar/6");
  ask("GET", "/api/ejecutar/999");
  ask("GET", "/api/ejecutar/90");
  ask("GET", "/api/otra");
  // The catalogue tables gone: the catalogue endpoints fail inside.
  execSqlite(main, "DROP TABLE Cf_ReporteClasif; DROP TABLE Ca_Consulta");
  ask("GET", "/api/clasificaciones");
  ask("GET", "/api/reportes/1");
  ask("GET", "/api/parametros/1");

  const fs::path file = tmp.path() / "respuestas.json";
  writeFile(file, answers.dump(1));
  const std::string source = ORVA_SOURCE_DIR;
  EXPECT_EQ(runCommand("node " + source + "/tests/api/openapi-check.mjs " + source + "/docs/openapi.yaml " +
                           file.string() + " 2>&1",
                       &out),
            0)
      << out;
}

}  // namespace
}  // namespace orva::test
