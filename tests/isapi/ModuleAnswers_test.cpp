// The real module behind orva-host on a demo folder: the API's largest answer
// (ejecutar) streamed through the host, and the UI layer's push channel.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kManyRows = 20000;

class IsapiModuleAnswers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp = new TempDir();
    dir = tmp->path() / "modulo";
    std::string out;
    ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
    fs::path db = dir / "db" / "ORVAP_main.db";
    execSqlite(db,
               "INSERT INTO Cf_APIKeys (Apk_Nombre, Apk_APIKey, Apk_Activo, Apk_FechaExpira, Apk_ContadorAccesos) "
               "VALUES ('prueba', 'k-host', 'S', NULL, 0);"
               "CREATE TABLE Zz_Valores (Id INTEGER, Fecha DATETIME, Dia DATE, Texto VARCHAR(40), Monto DECIMAL(18,4), "
               "Real FLOAT, Activo BIT);"
               "INSERT INTO Zz_Valores VALUES (1, NULL, '2024-03-05', '', 1.5, 0.00001, 1),"
               "(2, '2024-01-31 10:20:30', NULL, '  ABC  ', 0.00001, 0.0000015, 0),"
               "(3, '2024-02-01 00:00:00', '2024-02-29', 'a/b \"c\" \xC3\xB1 \xE2\x82\xAC', 12345678.1234, 1e20, NULL),"
               "(4, NULL, NULL, NULL, -0.5, 364.306, NULL);"
               "CREATE TABLE Zz_Muchas (Id INTEGER, Texto VARCHAR(20), Real FLOAT);"
               "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < " +
                   std::to_string(kManyRows) +
                   ") INSERT INTO Zz_Muchas SELECT I, 'fila ' || I, I / 4.0 FROM N;"
                   "INSERT INTO Ca_Consulta (Cos_Consecutivo, Cos_Nombre, Cos_SQL, Cos_FormaTag, ClR_ReporteClasif) "
                   "VALUES (950, 'Valores', 'SELECT * FROM Zz_Valores ORDER BY Id', 53, 77),"
                   "(951, 'Muchas', 'SELECT Id, Texto, Real FROM Zz_Muchas ORDER BY Id', 53, 77),"
                   "(952, 'Infinito', 'SELECT Id, 9e999 AS Infinito FROM Zz_Muchas', 53, 77);");
    host = new HostProcess(dir);
  }
  static void TearDownTestSuite() {
    delete host;
    delete tmp;
  }
  static HttpReply get(const std::string& target, const std::string& headers = "X-API-Key: k-host\r\n") {
    HttpClient c(host->port());
    return c.request("GET", target, "", headers);
  }
  // The answer with its measured time set to 0, the only part that varies.
  static std::string withoutTime(const std::string& body) {
    return std::regex_replace(body, std::regex(R"("tiempo_ms":[0-9]+)"), R"("tiempo_ms":0)");
  }

  static TempDir* tmp;
  static fs::path dir;
  static HostProcess* host;
};

TempDir* IsapiModuleAnswers::tmp = nullptr;
fs::path IsapiModuleAnswers::dir;
HostProcess* IsapiModuleAnswers::host = nullptr;

// The value types and text escapes, byte for byte against the stored answer.
TEST_F(IsapiModuleAnswers, EjecutarAnswerMatchesStoredBytes) {
  HttpReply r = get("/api/ejecutar/950");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
  std::string expected = readFile(fs::path(ORVA_SOURCE_DIR) / "tests/isapi/data/ejecutar_valores.json");
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(withoutTime(r.body), expected);
}

// A result larger than one piece arrives in several chunks and reads as the
// same text the rows make; an unrepresentable value still empties "datos".
TEST_F(IsapiModuleAnswers, LargeEjecutarAnswerIsStreamedUnchanged) {
  std::string expected =
      R"({"reporte":"Muchas","registros":)" + std::to_string(kManyRows) + R"(,"tiempo_ms":0,"datos":[)";
  for (int i = 1; i <= kManyRows; ++i) {
    if (i > 1) expected += ',';
    static const char* fractions[] = {"", ".25", ".5", ".75"};
    expected += R"({"Id":)" + std::to_string(i) + R"(,"Texto":"fila )" + std::to_string(i) + R"(","Real":)" +
                std::to_string(i / 4) + fractions[i % 4] + "}";
  }
  expected += "]}";
  HttpReply r = get("/api/ejecutar/951");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.complete);
  EXPECT_GE(r.chunks, 3);
  std::string body = withoutTime(r.body);
  ASSERT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected);  // no dump of a megabyte on failure

  r = get("/api/ejecutar/952");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(withoutTime(r.body),
            R"({"reporte":"Infinito","registros":)" + std::to_string(kManyRows) + R"(,"tiempo_ms":0,"datos":[]})");
}

// The push channel through the real host: a session's pending pushes, and
// the invalid-session page for an unknown cookie.
TEST_F(IsapiModuleAnswers, UiSyncAnswersForKnownAndUnknownSessions) {
  HttpClient c(host->port());
  HttpReply page = c.request("GET", "/");
  ASSERT_EQ(page.status, 200);
  std::smatch m;
  std::string setCookie = page.headers["set-cookie"];
  ASSERT_TRUE(std::regex_search(setCookie, m, std::regex("ORVASESSION=([^;]+)"))) << setCookie;
  const std::string cookie = "Cookie: ORVASESSION=" + m[1].str() + "\r\n";

  HttpReply r = c.request("GET", "/ui/sync", "", cookie);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
  json j = json::parse(r.body);
  ASSERT_TRUE(j["ops"].is_array()) << r.body;
  EXPECT_TRUE(j["ops"].empty()) << r.body;  // nothing was pushed since the page

  r = c.request("GET", "/ui/sync", "", "Cookie: ORVASESSION=desconocida\r\n");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(json::parse(r.body)["ops"].empty()) << r.body;
  EXPECT_NE(r.headers["set-cookie"].find("Max-Age=0"), std::string::npos) << r.headers["set-cookie"];
}

}  // namespace
}  // namespace orva::test
