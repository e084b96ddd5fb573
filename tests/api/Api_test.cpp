// The JSON API through real HTTP on loopback, against a demo installation
// with a few catalogue rows of the tests' own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The host's clock for the key's expiry check, fixed through the test hook so
// that the expiry instant is tested exactly on a loaded machine.
const std::string kHostNow = "2031-03-10 12:00:00";

// Bounds of the API's statements for the fixture's host (deployment settings
// through their environment overrides).
const int kMaxRows = 3000;
const int kMaxSeconds = 2;

// Starts the fixture's host with the fixed clock and the bounds above.
HostProcess* startHost(const fs::path& dir) {
  ::setenv("ORVA_TEST_API_NOW", kHostNow.c_str(), 1);
  ::setenv("ORVA_API_MAX_ROWS", std::to_string(kMaxRows).c_str(), 1);
  ::setenv("ORVA_API_MAX_SECONDS", std::to_string(kMaxSeconds).c_str(), 1);
  auto* host = new HostProcess(dir);
  ::unsetenv("ORVA_TEST_API_NOW");
  ::unsetenv("ORVA_API_MAX_ROWS");
  ::unsetenv("ORVA_API_MAX_SECONDS");
  return host;
}

class ApiFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp = new TempDir();
    dir = tmp->path() / "modulo";
    std::string out;
    ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
    exec(
        "INSERT INTO Cf_APIKeys (Apk_Nombre, Apk_APIKey, Apk_Activo, Apk_FechaExpira, Apk_ContadorAccesos) VALUES "
        "('prueba', 'k-activa', 'S', NULL, 0),"
        "('inactiva', 'k-inactiva', 'N', NULL, 0),"
        "('al limite', 'k-limite', 'S', '" +
        kHostNow +
        "', 0),"
        "('vencida', 'k-vencida', 'S', '2031-03-10 11:59:59', 0),"
        "('concurrente', 'k-concurrente', 'S', NULL, 0)");
    exec("CREATE TABLE Zz_Valores (Id INTEGER, Fecha DATETIME, Texto VARCHAR(20), Monto DECIMAL(18,4), Real FLOAT)");
    exec(
        "INSERT INTO Zz_Valores VALUES (1, NULL, '', 1.5, 0.00001), (2, '2024-01-31 10:20:30', '  ABC  ', 0.00001, "
        "0.0000015), (3, '2024-02-01 00:00:00', 'a/b \"c\" \xC3\xB1', 12345678.1234, 1e20)");
    // Another installation's main database, which no stored statement may reach.
    const fs::path foreign = tmp->path() / "ajena.db";
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
      sqlite3_exec(db,
                   "CREATE TABLE Ca_Usuario (Usu_Login TEXT, Usu_Password TEXT); INSERT INTO Ca_Usuario VALUES "
                   "('jefe', 'A1B2')",
                   nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    struct Stored {
      int id;
      std::string sql;
    } stored[] = {
        {900, "SELECT * FROM Zz_Valores WHERE Texto = 'DELETE ME'"},
        {901, "WITH X AS (SELECT 1 AS N) SELECT N FROM X"},
        {902, "-- comentario\r\nSELECT 1 AS N"},
        {903, "SET NOCOUNT ON SELECT 1 AS N"},
        {904, "SELECT Id, Fecha, Texto, Monto, Real FROM Zz_Valores ORDER BY Id"},
        {905, "SELECT @FechaIni AS Desde,\r\n @FechaFin AS Hasta, '@fechaini' AS Literal"},
        {906, "SELECT * FROM [Tabla\"rara\\x]"},
        {907, "SELECT 9e999 AS Infinito"},
        {908, "SELECT * FROM Zz_Tipos ORDER BY Id"},
        // Larger than one row set of the data layer, within the row limit.
        {909,
         "WITH N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 2500) SELECT I, 'fila ' || I AS T FROM N"},
        {910, "WITH N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 3001) SELECT I FROM N"},
        // Fails at row 2,400 (an integer overflow), after two row sets were read.
        {913,
         "WITH N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 2500) SELECT I, CASE WHEN I = 2400 THEN "
         "abs(-9223372036854775807 - 1) ELSE I END AS X FROM N"},
        // Runaway: never ends, and produces no row to stop at.
        {911, "WITH N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N) SELECT MAX(I) AS M FROM N"},
        {912, "SELECT 1 AS A; WITH N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N) SELECT MAX(I) AS M FROM N"},
        // Writes that pass the keyword filter; their connection refuses them.
        {920, "SELECT 1 AS a; REPLACE INTO Zz_Victima VALUES (9)"},
        {921, "WITH X AS (SELECT 9 AS N) REPLACE INTO Zz_Victima SELECT N FROM X"},
        {922, "EXEC TR_GeneraTransSATDescargaTabla @Usuario; REPLACE INTO Zz_Victima VALUES (9)"},
        {927, "EXEC TR_GeneraTransSATDescargaTabla @Usuario; DELETE FROM Zz_Victima"},
        // A procedure that prepares a table, then the rows of the table.
        {928,
         "EXECUTE TR_GeneraTransSATDescargaTabla 'ApiLectura'; SELECT COUNT(*) AS Filas FROM "
         "tmp_ConsSATDescApiLectura"},
        // Files outside the installation.
        {940, "SELECT 1 AS a; ATTACH '" + foreign.string() + "' AS ajena; SELECT * FROM ajena.Ca_Usuario"},
        {941, "WITH X AS (SELECT 1 AS N) SELECT N FROM X; VACUUM INTO '" + (tmp->path() / "copia.db").string() + "'"},
        // Writes the keyword filter refuses on their tokens.
        {923, "SELECT 1 AS a; DELETE\tFROM Zz_Victima"},
        {924, "SELECT 1 AS a; DELETE/**/FROM Zz_Victima"},
        {925, "SELECT 1 AS a;\r\nUPDATE\r\nZz_Victima SET V = 0"},
        {926, "EXEC sp_executesql N'DROP\tTABLE Zz_Victima'"},
        {930, "SELECT Codigo, Nivel, Razon FROM Zz_Codigos WHERE Codigo = @Fraccion"},
        {931, "SELECT @Fecha AS Desde, @FechaFin AS Hasta"},
    };
    for (const auto& s : stored) {
      std::string sql = s.sql;
      for (size_t p = sql.find('\''); p != std::string::npos; p = sql.find('\'', p + 2)) sql.insert(p, "'");
      exec("INSERT INTO Ca_Consulta (Cos_Consecutivo, Cos_Nombre, Cos_SQL, Cos_FormaTag, ClR_ReporteClasif) VALUES (" +
           std::to_string(s.id) + ", 'Prueba " + std::to_string(s.id) + "', '" + sql + "', 53, 77)");
    }
    exec(
        "INSERT INTO Ca_ConsultaParam (Cos_Consecutivo, Cop_NombreParametro, Cop_TipoDato, Cop_TipoObjeto, Cop_Orden) "
        "VALUES (905, ' FechaIni ', 1, 2, 1), (905, 'FechaFin', 1, 2, 2), (922, 'Usuario', 1, 1, 1), "
        "(927, 'Usuario', 1, 1, 1), "
        "(930, 'Fraccion', 1, 2, 1), (931, 'Fecha', 1, 2, 1), (931, 'FechaFin', 1, 2, 2)");
    exec(
        "CREATE TABLE Zz_Codigos (Codigo VARCHAR(10), Nivel TINYINT, Razon REAL);"
        "INSERT INTO Zz_Codigos VALUES ('10061001', 7, 0.1)");
    exec("CREATE TABLE Zz_Victima (V INTEGER); INSERT INTO Zz_Victima VALUES (1), (2)");
    // Every value type of the answer, NULLs, accents, escapes and characters
    // outside the basic plane.
    exec(
        "CREATE TABLE Zz_Tipos (Id INTEGER, Grande BIGINT, Nombre VARCHAR(60), Monto DECIMAL(18,4), Real FLOAT, "
        "Fecha DATETIME, Dia DATE, Activo BIT, Nota TEXT)");
    exec(
        "INSERT INTO Zz_Tipos VALUES "
        "(1, 9007199254740993, ' A\xC3\xB1"
        "ejo \"especial\" \\ /ruta ', 1234.5678, 0.1, '2024-03-05 07:08:09', "
        "'2024-03-05', 1, char(9) || 'tab' || char(9) || 'dentro' || char(13) || char(10)),"
        "(2, NULL, '  ', NULL, -1.5E-7, NULL, NULL, 0, 'l\xC3\xADnea' || char(13) || char(10) || "
        "'\xE2\x98\x83 \xF0\x9F\x98\x80 ' || char(1) || 'x'),"
        "(3, -42, '', 0.0001, 123456789012345678, '1999-12-31 23:59:59.997', '2000-01-01', NULL, NULL)");
    host = startHost(dir);
  }
  static void TearDownTestSuite() {
    delete host;
    delete tmp;
  }
  static void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "db" / "ORVAP_main.db").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
  }
  static std::int64_t scalar(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open((dir / "db" / "ORVAP_main.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
  }

  HttpReply get(const std::string& target, const std::string& key = "k-activa", const std::string& method = "GET") {
    HttpClient c(host->port());
    return c.request(method, target, "", key.empty() ? "" : "X-API-Key: " + key + "\r\n");
  }

  static TempDir* tmp;
  static fs::path dir;
  static HostProcess* host;
};

TempDir* ApiFixture::tmp = nullptr;
fs::path ApiFixture::dir;
HostProcess* ApiFixture::host = nullptr;

const char* kUnauthorized = R"({"error":"No autorizado","mensaje":"Se requiere header X-API-Key o parametro apikey"})";
const char* kNotFound =
    R"({"error":"Endpoint no encontrado","endpoints_disponibles":["/api/ping","/api/clasificaciones","/api/reportes/{ClR_Consecutivo}","/api/parametros/{Cos_Consecutivo}","/api/ejecutar/{Cos_Consecutivo}?Param1=Valor1"]})";

TEST_F(ApiFixture, RoutingKeysAndLiteralBodies) {
  struct Case {
    const char* method;
    std::string target;
    std::string key;
    int status;
    std::string body;  // exact body, or "" to skip
  } cases[] = {
      {"GET", "/api/ping", "", 200, ""},
      {"POST", "/API/PING", "", 200, ""},
      {"GET", "/api/Ping/extra", "", 200, ""},
      {"GET", "/api/clasificaciones", "", 401, kUnauthorized},
      {"GET", "/api/clasificaciones", "k-inactiva", 401, kUnauthorized},
      {"GET", "/api/clasificaciones", "K-ACTIVA", 200, ""},  // the database's case-insensitive comparison
      {"GET", "/api/clasificaciones", "k-limite", 200, ""},
      {"GET", "/api/clasificaciones?apikey=k-activa", "", 200, ""},
      {"GET", "/api/clasificaciones?apikey=k-activa", "k-mala", 401, kUnauthorized},  // header wins
      {"POST", "/api/clasificaciones", "k-activa", 404, kNotFound},
      {"BREW", "/api/clasificaciones", "k-activa", 404, kNotFound},
      {"GET", "/api/nada", "k-activa", 404, kNotFound},
      {"GET", "/api/../../etc/passwd", "k-activa", 404, kNotFound},
      {"GET", "/api/reportes", "k-activa", 400,
       R"({"error":"Falta el consecutivo de clasificacion","uso":"/api/reportes/{ClR_Consecutivo}"})"},
      {"GET", "/api/reportes/", "k-activa", 400, ""},
      {"GET", "/api/parametros", "k-activa", 400,
       R"({"error":"Falta el consecutivo del reporte","uso":"/api/parametros/{Cos_Consecutivo}"})"},
      {"GET", "/api/ejecutar", "k-activa", 400,
       R"({"error":"Falta el consecutivo del reporte","uso":"/api/ejecutar/{Cos_Consecutivo}?Param1=Valor1"})"},
      {"GET", "/api/reportes/999", "k-activa", 404,
       R"({"error":"No se encontraron reportes para la clasificacion: 999"})"},
      {"GET", "/api/reportes/77/extra", "k-activa", 200, ""},
      {"GET", "/api/ejecutar/12345", "k-activa", 404, R"({"error":"Reporte no encontrado: 12345"})"},
      // The embedded engine compares text with the number without a conversion error.
      {"GET", "/api/parametros/abc", "k-activa", 404, R"({"error":"Reporte no encontrado: abc"})"},
      {"GET", "/api/parametros/a%22b%5C", "k-activa", 404, R"({"error":"Reporte no encontrado: a\"b\\"})"},
  };
  for (const auto& c : cases) {
    HttpReply r = get(c.target, c.key, c.method);
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " key=" + c.key);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
    EXPECT_TRUE(json::accept(r.body)) << r.body;
  }
  HttpClient c(host->port());
  HttpReply r = c.request("GET", "/api/clasificaciones?apikey=k-activa", "", "X-API-Key: \r\n");  // empty header
  EXPECT_EQ(r.status, 200);
  r = c.request("OPTIONS", "/api/cualquier/cosa");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers["access-control-allow-headers"], "Content-Type, X-API-Key");
}

#ifdef WITH_TEST_HOOKS
// The expiry instant needs the host's fixed clock (a test hook): with the real
// clock the key that expires one second before it is still valid.
TEST_F(ApiFixture, ExpiredKeyIsRefusedAtTheInstantOfExpiry) {
  HttpReply r = get("/api/clasificaciones", "k-vencida");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, kUnauthorized);
}
#endif

TEST_F(ApiFixture, PingAndCatalogue) {
  json ping = json::parse(get("/api/ping", "").body);
  EXPECT_EQ(ping["status"], "ok");
  EXPECT_EQ(ping["servidor"], "ORVA Pradel API");
  EXPECT_EQ(ping["basedatos"], "ORVAP_main");
  EXPECT_EQ(ping["fecha"].get<std::string>().size(), 19u);

  json reports = json::parse(get("/api/reportes/77").body);
  ASSERT_GE(reports.size(), 8u);
  EXPECT_EQ(reports[0]["Cos_Nombre"], "Prueba 900");
  EXPECT_EQ(reports[0].size(), 3u);

  HttpReply r = get("/api/parametros/905");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(R"("ejemplo_uso":"\/api\/ejecutar\/905?Param1=Valor1&Param2=Valor2")"), std::string::npos);
  json p = json::parse(r.body);
  EXPECT_EQ(p["reporte"]["Cos_Consecutivo"], 905);
  ASSERT_EQ(p["parametros"].size(), 2u);
  EXPECT_EQ(p["parametros"][1]["Cop_NombreParametro"], "FechaFin");
  EXPECT_EQ(p["parametros"][1]["Cop_Orden"], 2);
  EXPECT_EQ(json::parse(get("/api/parametros/901").body)["parametros"], json::array());
}

TEST_F(ApiFixture, ExecuteParametersFilterAndValues) {
  // Names match without regard to case; placeholders with exact case; "@fechaini" inside a literal stays.
  HttpReply r = get("/api/ejecutar/905?fechaini=enero&FECHAFIN=febrero&apikey=ignorado&otro=1");
  ASSERT_EQ(r.status, 200) << r.body;
  json j = json::parse(r.body);
  EXPECT_EQ(j["reporte"], "Prueba 905");
  EXPECT_EQ(j["registros"], 1);
  EXPECT_TRUE(j["tiempo_ms"].is_number_integer());
  EXPECT_EQ(j["datos"][0]["Desde"], "enero");
  EXPECT_EQ(j["datos"][0]["Hasta"], "febrero");
  EXPECT_EQ(j["datos"][0]["Literal"], "@fechaini");

  // A value is bound: SQL in it is only text.
  r = get("/api/ejecutar/905?FechaIni=x'%3B%20DROP%20TABLE%20Cf_APIKeys%3B--&FechaFin=%FF%FE");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["datos"][0]["Desde"], "x'; DROP TABLE Cf_APIKeys;--");
  EXPECT_GE(scalar("SELECT COUNT(*) FROM Cf_APIKeys"), 5);

  r = get("/api/ejecutar/905?FechaIni=&FechaFin");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(
      r.body,
      R"({"error":"Faltan parametros requeridos","parametros_faltantes":"FechaIni,FechaFin","uso":"\/api\/ejecutar\/905?FechaIni=valor"})");
  r = get("/api/ejecutar/905?FechaIni=1");
  EXPECT_EQ(json::parse(r.body)["parametros_faltantes"], "FechaFin");

  for (const char* refused : {"900", "902", "903"}) {
    r = get(std::string("/api/ejecutar/") + refused);
    EXPECT_EQ(r.status, 403) << refused;
    EXPECT_EQ(
        r.body,
        R"j({"error":"El reporte contiene operaciones no permitidas via API (solo se permiten SELECT y EXEC)"})j");
  }
  EXPECT_EQ(get("/api/ejecutar/901?cualquier=cosa").status, 200);

  r = get("/api/ejecutar/904");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(R"("Fecha":null,"Texto":"","Monto":1.5,"Real":0.00001})"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("Fecha":"2024-01-31 10:20:30","Texto":"ABC","Monto":0,"Real":1.5E-6})"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find(R"("Texto":"a\/b \"c\" \u00F1","Monto":12345678.1234,"Real":1E20})"), std::string::npos)
      << r.body;

  r = get("/api/ejecutar/906");  // the engine's message, with quotes and a backslash, as valid JSON
  EXPECT_EQ(r.status, 500);
  json e = json::parse(r.body);
  EXPECT_EQ(e["error"], "Error interno del servidor");
  EXPECT_NE(e["detalle"].get<std::string>().find("Tabla\"rara\\x"), std::string::npos) << r.body;
  EXPECT_NE(e["detalle"].get<std::string>().find("(referencia API-"), std::string::npos) << r.body;
  EXPECT_NE(host->output().find("Error [API-"), std::string::npos);  // the whole message is in the log

  r = get("/api/ejecutar/907");  // infinity: no rows shown, still counted
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["registros"], 1);
  EXPECT_EQ(json::parse(r.body)["datos"], json::array());
}

// Fault: stored statements wrote through the API. The keyword filter let
// "DELETE<TAB>FROM", "DELETE/**/FROM" and line breaks through, and the
// embedded engine ran every statement of a batch on a read-write connection.
TEST_F(ApiFixture, StoredStatementsNeverWrite) {
  const std::string kFiltered =
      R"j({"error":"El reporte contiene operaciones no permitidas via API (solo se permiten SELECT y EXEC)"})j";
  const std::string kWrites =
      R"j({"error":"El reporte intenta modificar datos fuera de un procedimiento almacenado; la API no lo permite"})j";
  const std::string kFiles =
      R"j({"error":"El reporte intenta abrir otro archivo de base de datos o cargar una extension; la API no lo permite"})j";
  struct Case {
    const char* id;
    const std::string& body;
  } cases[] = {
      {"920", kWrites},   {"921", kWrites},   {"922", kWrites},   {"923", kFiltered}, {"924", kFiltered},
      {"925", kFiltered}, {"926", kFiltered}, {"927", kFiltered}, {"940", kFiles},    {"941", kWrites},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    HttpReply r = get(std::string("/api/ejecutar/") + c.id + "?Usuario=Vorn");
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(r.body, c.body);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Zz_Victima"), 2);
  EXPECT_EQ(scalar("SELECT SUM(V) FROM Zz_Victima"), 3);
  // The procedure of a refused batch left nothing behind either.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'tmp_ConsSATDescVorn'"), 0);
  EXPECT_FALSE(fs::exists(tmp->path() / "copia.db"));
  // The key check still counts on its own connection, and reads still run.
  EXPECT_EQ(get("/api/ejecutar/901").status, 200);
}

// Fault: every EXEC entry of the catalogue answered 403, because the API ran
// it on a read-only connection where its procedure could not prepare its
// table.
TEST_F(ApiFixture, ExecEntriesRunTheirProcedures) {
  HttpReply r = get("/api/ejecutar/5?Usuario=Ruiz");  // the demo's own EXEC entry
  ASSERT_EQ(r.status, 200) << r.body;
  json j = json::parse(r.body);
  EXPECT_EQ(j["reporte"], "Preparar tabla de descargas de un usuario");
  EXPECT_EQ(j["registros"], 0);
  EXPECT_EQ(j["datos"], json::array());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'tmp_ConsSATDescRuiz'"), 1);

  r = get("/api/ejecutar/928");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body)["datos"], json::parse(R"([{"Filas":0}])"));
  // The read-only statements still run beside them on their own connections.
  EXPECT_EQ(get("/api/ejecutar/901").status, 200);
}

// The answer of report 908 over Zz_Tipos, "tiempo_ms" set to 0.
const std::string kExpected908 =
    R"({"reporte":"Prueba 908","registros":3,"tiempo_ms":0,"datos":[)"
    R"({"Id":1,"Grande":9007199254740993,"Nombre":"A\u00F1ejo \"especial\" \\ \/ruta","Monto":1234.5678,"Real":0.1,)"
    R"("Fecha":"2024-03-05 07:08:09","Dia":"2024-03-05","Activo":true,"Nota":"tab\tdentro"},)"
    R"({"Id":2,"Grande":null,"Nombre":"","Monto":null,"Real":-1.5E-7,"Fecha":null,"Dia":null,"Activo":false,)"
    R"("Nota":"l\u00EDnea\r\n\u2603 \uD83D\uDE00 \u0001x"},)"
    R"({"Id":3,"Grande":-42,"Nombre":"","Monto":0.0001,"Real":1.23456789012346E17,"Fecha":"1999-12-31 23:59:59",)"
    R"("Dia":"2000-01-01","Activo":null,"Nota":null}]})";

// The answer's bytes for every value type: a guard for the streamed writer.
TEST_F(ApiFixture, ExecuteAnswerBytesAreStable) {
  HttpReply r = get("/api/ejecutar/908");
  ASSERT_EQ(r.status, 200) << r.body;
  std::string body = r.body;
  const std::string time = "\"tiempo_ms\":";
  const std::size_t at = body.find(time) + time.size();
  body.replace(at, body.find(',', at) - at, "0");
  EXPECT_EQ(body, kExpected908);
}

// Fault: results were neither bounded nor streamed; a runaway statement grew
// the host without limit. Rows beyond one row set stream whole; the row and
// time limits of the deployment answer 500 with a clear text.
TEST_F(ApiFixture, ExecuteStreamsRowsWithinTheDeploymentLimits) {
  HttpReply r = get("/api/ejecutar/909");
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  json j = json::parse(r.body);
  EXPECT_EQ(j["registros"], 2500);
  ASSERT_EQ(j["datos"].size(), 2500u);
  EXPECT_EQ(j["datos"][0]["I"], 1);
  EXPECT_EQ(j["datos"][2499]["I"], 2500);
  EXPECT_EQ(j["datos"][1234]["T"], "fila 1235");

  r = get("/api/ejecutar/910");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(
      r.body.substr(0, 400),
      R"({"error":"Error interno del servidor","detalle":"El reporte devuelve más de )" + std::to_string(kMaxRows) +
          R"( registros, el máximo que la API entrega en una respuesta. Acote la consulta con sus parámetros."})");

  // A statement that fails after rows were read and written: an error
  // answer, none of the rows, and the pooled connection serves again.
  r = get("/api/ejecutar/913");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body.find("\"datos\":"), std::string::npos) << r.body.substr(0, 300);
  EXPECT_TRUE(json::parse(r.body, nullptr, false).contains("error")) << r.body.substr(0, 300);
  EXPECT_EQ(get("/api/ejecutar/909").status, 200);

  for (const char* runaway : {"911", "912"}) {  // alone, and the last statement of a batch
    const auto start = std::chrono::steady_clock::now();
    r = get(std::string("/api/ejecutar/") + runaway);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 500) << runaway;
    EXPECT_EQ(r.body.substr(0, 400),
              R"({"error":"Error interno del servidor","detalle":"El reporte tardó más de )" +
                  std::to_string(kMaxSeconds) +
                  R"( segundos, el máximo que la API permite a una consulta. Acote la consulta con sus parámetros."})");
    EXPECT_LT(took, std::chrono::seconds(30));        // stopped, not run to exhaustion
    EXPECT_EQ(get("/api/ejecutar/901").status, 200);  // the pooled connection serves again
  }
}

TEST_F(ApiFixture, ExecuteAnswersTheRowsSqlServerWould) {
  // Regression: an eight-digit code starting with 1 or 2 was bound as a date
  // and matched nothing. tinyint and real are written as text.
  HttpReply r = get("/api/ejecutar/930?Fraccion=10061001");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"("registros":1,)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("datos":[{"Codigo":"10061001","Nivel":"7","Razon":"0.1"}])"), std::string::npos) << r.body;

  // Regression: @Fecha also replaced the start of @FechaFin; the leftover
  // placeholder ran as NULL with 200. SQL Server refuses it: 500.
  r = get("/api/ejecutar/931?Fecha=20240101&FechaFin=20240131");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_NE(json::parse(r.body)["detalle"].get<std::string>().find("ApiParam1Fin"), std::string::npos) << r.body;
}

TEST_F(ApiFixture, ConcurrentAcceptedRequestsCountExactly) {
  const int n = 40;
  std::int64_t before = scalar("SELECT Apk_ContadorAccesos FROM Cf_APIKeys WHERE Apk_APIKey = 'k-concurrente'");
  std::vector<std::future<int>> replies;
  for (int i = 0; i < n; ++i)
    replies.push_back(
        std::async(std::launch::async, [this] { return get("/api/clasificaciones", "k-concurrente").status; }));
  for (auto& f : replies) EXPECT_EQ(f.get(), 200);
  EXPECT_EQ(scalar("SELECT Apk_ContadorAccesos FROM Cf_APIKeys WHERE Apk_APIKey = 'k-concurrente'"), before + n);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Cf_APIKeys WHERE Apk_APIKey = 'k-concurrente' AND Apk_UltimoAcceso IS NULL"),
            0);
}

// The key's row decides every call, also while calls share their counters'
// commits: an administrator's change to the row (deactivated, expired,
// deleted) refuses the key from the next call on, and its undoing accepts it
// again. Only accepted calls are counted.
TEST_F(ApiFixture, KeyChangesTakeEffectAtTheNextCall) {
  exec(
      "INSERT INTO Cf_APIKeys (Apk_Nombre, Apk_APIKey, Apk_Activo, Apk_FechaExpira, Apk_ContadorAccesos) VALUES "
      "('revocable', 'k-revocable', 'S', NULL, 0)");
  const std::string where = " WHERE Apk_Nombre = 'revocable'";
  struct Step {
    std::string change;
    int status;
  } steps[] = {
      {"", 200},
      {"UPDATE Cf_APIKeys SET Apk_Activo = 'N'" + where, 401},
      {"UPDATE Cf_APIKeys SET Apk_Activo = 'S'" + where, 200},
      {"UPDATE Cf_APIKeys SET Apk_FechaExpira = '2031-03-10 11:59:59'" + where, 401},
      {"UPDATE Cf_APIKeys SET Apk_FechaExpira = '" + kHostNow + "'" + where, 200},
      {"UPDATE Cf_APIKeys SET Apk_APIKey = 'k-renovada'" + where, 401},
      {"UPDATE Cf_APIKeys SET Apk_APIKey = 'k-revocable'" + where, 200},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    if (!step.change.empty()) exec(step.change);
    // Several calls at once, so that they share a commit.
    std::vector<std::future<int>> replies;
    for (int i = 0; i < 4; ++i)
      replies.push_back(
          std::async(std::launch::async, [this] { return get("/api/clasificaciones", "k-revocable").status; }));
    for (auto& f : replies) EXPECT_EQ(f.get(), step.status);
  }
  EXPECT_EQ(scalar("SELECT Apk_ContadorAccesos FROM Cf_APIKeys" + where), 4 * 4);
  exec("DELETE FROM Cf_APIKeys" + where);
  EXPECT_EQ(get("/api/clasificaciones", "k-revocable").status, 401);
}

// The catalogue's answer may be kept between calls, but a change an
// administrator makes to the classifications shows from the next call on.
TEST_F(ApiFixture, CatalogueChangesShowAtTheNextCall) {
  auto names = [this] {
    std::string out;
    for (const auto& c : json::parse(get("/api/clasificaciones").body))
      out += c["ClR_Descripcion"].get<std::string>() + ";";
    return out;
  };
  const std::string before = names();
  struct Step {
    std::string change;
    std::string expected;
  } steps[] = {
      {"INSERT INTO Cf_ReporteClasif VALUES (9901, 'zz Nueva', 53)", before + "zz Nueva;"},
      {"UPDATE Cf_ReporteClasif SET ClR_Descripcion = 'zz Renombrada' WHERE ClR_Consecutivo = 9901",
       before + "zz Renombrada;"},
      {"UPDATE Cf_ReporteClasif SET ClR_FormaTag = 1 WHERE ClR_Consecutivo = 9901", before},
      {"UPDATE Cf_ReporteClasif SET ClR_FormaTag = 53 WHERE ClR_Consecutivo = 9901", before + "zz Renombrada;"},
      {"DELETE FROM Cf_ReporteClasif WHERE ClR_Consecutivo = 9901", before},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    exec(step.change);
    EXPECT_EQ(names(), step.expected);
    EXPECT_EQ(names(), step.expected);  // and again, from a kept answer if any
  }
}

// The key's counter commits with every accepted call: a host killed mid-load
// loses no answered call and counts none twice, and the database stays whole.
TEST_F(ApiFixture, CounterSurvivesAKilledHost) {
  const std::string counter = "SELECT Apk_ContadorAccesos FROM Cf_APIKeys WHERE Apk_APIKey = 'k-concurrente'";
  const std::int64_t before = scalar(counter);
  std::atomic<int> answered{0}, sent{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&] {
      HttpClient c(host->port());
      while (!stop && c.connected()) {
        ++sent;
        if (c.request("GET", "/api/clasificaciones", "", "X-API-Key: k-concurrente\r\n").status != 200) break;
        ++answered;
      }
    });
  eventually([&] { return answered >= 200; }, std::chrono::seconds(20));
  ::kill(host->pid(), SIGKILL);
  stop = true;
  for (auto& t : clients) t.join();
  ASSERT_GT(answered, 0);

  const std::int64_t counted = scalar(counter) - before;
  EXPECT_GE(counted, answered.load());  // every answered call was committed
  EXPECT_LE(counted, sent.load());      // and none more than once
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);

  delete host;  // reaps the killed process
  host = nullptr;
  // The new host's address must not be read from the killed one's output.
  fs::remove(dir / "host-output.log");
  host = startHost(dir);
  const std::int64_t restarted = scalar(counter);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(get("/api/clasificaciones", "k-concurrente").status, 200);
  EXPECT_EQ(scalar(counter), restarted + 10);
}

TEST_F(ApiFixture, HostileInputKeepsTheHostServing) {
  HttpClient big(host->port());
  big.sendRaw("GET /api/clasificaciones?apikey=" + std::string(10 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(big.readReply().status, 431);
  EXPECT_EQ(get("/api/ejecutar/905?FechaIni=%C3%28&FechaFin=%00").status, 200);
  EXPECT_EQ(get("/api/ping", "").status, 200);
}

}  // namespace
}  // namespace orva::test
