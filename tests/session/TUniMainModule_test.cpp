/*
 * Tests the per-session module in three parts: the password unscrambler, the activity log file,
 * and a module built over the fixture's server. The unscrambler is checked against a scrambler
 * written here, and the log file under concurrent appends. In each fixture test, startModule runs
 * first, sometimes after editing orva.cfg in the deployment folder. The module is then built with
 * the server pointer, and UniGUIMainModuleCreate must run before any connection, query or log list
 * is used. UniGUIMainModuleDestroy ends it, and its log lines are read back from the fixture's
 * folder.
 */
#include "session/TUniMainModule.h"

#include <thread>

#include "session/ActivityLog.h"
#include "session/SessionFixture.h"

namespace orva::test {
namespace {

using session::TUniMainModule;

// The scrambler of the desktop application, written independently here.
std::string scramble(std::string_view key, std::string_view plain) {
  // The key is applied back to front. With key "12" the first byte is XOR'd with '2', the second
  // with '1', and then the cycle repeats.
  std::string reversed(key.rbegin(), key.rend());
  std::string out;
  char buf[3];
  // Each input byte becomes two uppercase hex digits, so the output is twice as long as the input,
  // and empty input gives an empty string.
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned v = static_cast<unsigned char>(plain[i]);
    // An empty key leaves each byte unchanged, which the empty-key round trip below depends on.
    if (!reversed.empty()) v ^= static_cast<unsigned char>(reversed[i % reversed.size()]);
    // buf holds two digits plus the terminator. Both operands are single bytes, so v stays within
    // 255 and is never cut.
    std::snprintf(buf, sizeof buf, "%02X", v);
    out += buf;
  }
  return out;
}

TEST(SessionPasswordUnscrambling, RoundTripsAndOddInput) {
  // The inputs cover a non-ASCII byte, an embedded NUL kept by the length-taking constructor, and
  // the empty string.
  for (const std::string& plain :
       {std::string("clave"), std::string("Contraseña\xF1"), std::string("a\0b", 3), std::string()}) {
    EXPECT_EQ(TUniMainModule::fStrXorSpecialDecode("4827", scramble("4827", plain)), plain) << plain;
    EXPECT_EQ(TUniMainModule::fStrXorSpecialDecode("", scramble("", plain)), plain) << plain;
  }
  struct Case {
    const char* key;
    const char* text;
    std::string plain;
  } cases[] = {
      {"1234", "", ""},
      {"", "41614", "Aa"},                                // the odd last digit is ignored
      {"", "4G41", " A"},                                 // a non-hex pair is a space
      {"1", "ZZ", std::string(1, ' ' ^ '1')},             // ... before the key is applied
      {"12", "7073", std::string{'p' ^ '2', 's' ^ '1'}},  // the key is used reversed
  };
  // Worked case: "7073" gives the bytes 'p' and 's', which are then XOR'd with the reversed key
  // "21" to give 'p'^'2' and 's'^'1'.
  for (const auto& c : cases)
    EXPECT_EQ(TUniMainModule::fStrXorSpecialDecode(c.key, c.text), c.plain) << c.key << " " << c.text;
  EXPECT_EQ(TUniMainModule::ReverseString("abc"), "cba");
}

TEST(SessionActivityLog, ConcurrentWritersKeepWholeOrderedLines) {
  TempDir dir;
  auto file = dir.path() / session::kActivityLogFileName;
  // The first line is written before any thread starts, so its exact bytes can be compared: the
  // UTF-8 text is kept and CRLF is appended.
  session::appendLogLine(file, "primera línea con acentos: ó í é");
  EXPECT_EQ(readFile(file), "primera línea con acentos: ó í é\r\n");

  // 8 writers times 2000 lines makes 16000 lines to find after the first one.
  const int writers = 8, lines = 2000;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < lines; ++i)
        session::appendLogLine(file, "sesión " + std::to_string(w) + " línea " + std::to_string(i) + " consultó");
    });
  for (auto& t : threads) t.join();

  std::istringstream in(readFile(file));
  std::string line;
  std::getline(in, line);
  std::vector<int> next(writers, 0);
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    // getline splits only on '\n', so each CRLF leaves its CR at the end. A missing CR means a
    // line was cut or merged.
    ASSERT_EQ(line.back(), '\r');
    int w = -1, i = -1;
    // The accented literals in the format match the same UTF-8 bytes in the line, so a line mixed
    // with another writer's bytes does not yield both numbers.
    ASSERT_EQ(std::sscanf(line.c_str(), "sesión %d línea %d consultó", &w, &i), 2) << line;
    // next[w] is the index that writer w should have reached. Lines of different writers may
    // interleave, but each writer's own lines must keep their order.
    ASSERT_EQ(i, next[w]) << "writer " << w << " out of order";
    ++next[w];
    ++count;
  }
  EXPECT_EQ(count, writers * lines);
  // appendLogLine creates no missing directory: a path under an absent folder raises LogFileError.
  EXPECT_THROW(session::appendLogLine(dir.path() / "no" / "existe.log", "x"), session::LogFileError);
}

class SessionModule : public SessionFixture {};

TEST_F(SessionModule, CreationConnectsOpensCompanyAndKeepsActivityList) {
  // The theme is set on the server before the module exists, so it must be taken up during
  // creation.
  startModule();
  server->SetCurrentTheme("uni_azul");
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  EXPECT_EQ(m.Theme, "uni_azul");
  EXPECT_TRUE(m.fConnesso);
  EXPECT_TRUE(m.aCnnITMain.connected());
  EXPECT_TRUE(m.oConn.connected());
  // Only the last parameter of each connection is checked.
  EXPECT_EQ(m.aCnnITMain.params().back(), "MonitorBy=Remote");
  EXPECT_EQ(m.oConn.params().back(), "Pooled=True");
  ASSERT_TRUE(m.qryCa_Empresa.active());
  EXPECT_FALSE(m.qryCa_Empresa.fieldByName("RFC").asString().empty());
  ASSERT_NE(m.SessionLog(), nullptr);
  EXPECT_TRUE(m.SessionLog()->empty());

  // Shared queries run as written.
  m.qryCa_UsuarioLogin.open();
  EXPECT_GT(m.qryCa_UsuarioLogin.recordCount(), 0);
  m.qryVersionApartadoA.open();
  EXPECT_EQ(m.qryVersionApartadoA.recordCount(), 1);

  // Destruction of an unflagged session leaves no line.
  m.UniGUIMainModuleDestroy();
  EXPECT_FALSE(std::filesystem::exists(folder / session::kActivityLogFileName));
}

TEST_F(SessionModule, FlaggedSessionWritesOpeningAndClosingLines) {
  startModule();
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  int mails = 0;
  // The callback runs during destruction, after the closing line has been added. The list then
  // holds the line written below plus the closing line.
  m.EnviarResumenSesion = [&](TUniMainModule& s) {
    ++mails;
    EXPECT_EQ(s.SessionLog()->size(), 2u);
    throw std::runtime_error("servidor de correo caído");  // ignored
  };
  m.FAvisoEntradaWEB = true;
  m.FUsuarioLogin = "aduanas";
  m.WriteToLog("El usuario de aduanas consultó el catálogo de productos.");
  m.UniGUIMainModuleDestroy();
  EXPECT_EQ(mails, 1);
  std::string log = readFile(folder / session::kActivityLogFileName);
  EXPECT_NE(log.find(": El usuario de aduanas consultó el catálogo de productos.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": El usuario de aduanas ha cerrado sesión en la aplicación web.\r\n"), std::string::npos);
  // A dash at offset 4 and ": " at offsets 19 and 20 show that a 19-character stamp begins each
  // line.
  EXPECT_EQ(log[4], '-');
  EXPECT_EQ(log.substr(19, 2), ": ");
}

TEST_F(SessionModule, WithoutPasswordTheDeploymentDefaultsAreUsed) {
  // The settings name a database and a server but have no PASSWORD CNX entry.
  startModule([](const std::filesystem::path& dir) {
    std::filesystem::remove(dir / "orva.cfg");
    writeFile(dir / "orva.cfg", "[NOMBRE BD: ORVAP_main]\r\n[SERVIDOR SQL: db]\r\n");
  });
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  EXPECT_TRUE(m.fConnesso);
  // Creation succeeds without connecting. The database name comes from the settings, and the query
  // below opens the connection.
  EXPECT_FALSE(m.aCnnITMain.connected());  // connects with the defaults when first used
  EXPECT_EQ(m.aCnnITMain.param("Database"), "ORVAP_main");
  EXPECT_EQ(m.QryUnoValorInt("SELECT COUNT(*) AS N FROM Ca_Cliente WHERE Cli_EsEmpresa = 'S'", "N"), 1);
}

TEST_F(SessionModule, NoSettingsFileAndFailedSettingsHandling) {
  // With orva.cfg removed, creation still succeeds and marks the server's connection as
  // configured.
  startModule([](const std::filesystem::path& dir) { std::filesystem::remove(dir / "orva.cfg"); });
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  EXPECT_TRUE(server->FConexionConfigurada);
  EXPECT_TRUE(m.fConnesso);
  EXPECT_NE(m.SessionLog(), nullptr);

  // With the flag cleared, the next module skips connecting: fConnesso stays false and no
  // in-memory list is made.
  server->FConexionConfigurada = false;
  TUniMainModule stopped(server.get());
  stopped.UniGUIMainModuleCreate();
  EXPECT_FALSE(stopped.fConnesso);
  EXPECT_EQ(stopped.SessionLog(), nullptr);
  stopped.WriteToLog("línea sin lista en memoria");  // still reaches the file
  EXPECT_NE(readFile(folder / session::kActivityLogFileName).find("línea sin lista"), std::string::npos);
}

TEST_F(SessionModule, FailingConnectionEndsCreationEarly) {
  startModule([](const std::filesystem::path& dir) {
    std::filesystem::remove(dir / "orva.cfg");
    // A password entry makes creation connect at once, to a server that cannot be reached.
    writeFile(dir / "orva.cfg", "[NOMBRE BD: ORVAP_main]\r\n[SERVIDOR SQL: no-existe]\r\n[PASSWORD CNX: x]\r\n");
  });
  TUniMainModule m(server.get());
  EXPECT_THROW(m.UniGUIMainModuleCreate(), std::exception);
  EXPECT_FALSE(m.fConnesso);
  EXPECT_FALSE(m.aCnnITMain.connected());
  EXPECT_EQ(m.SessionLog(), nullptr);
}

TEST_F(SessionModule, EnunciadoSqlOverClientDatabases) {
  startModule();
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  // Listed: PlantaNorte (balances), PlantaSur, PlantaOeste (absent from the server).
  EXPECT_EQ(m.EnunciadoSQL("SELECT X ", "SELECT X FROM @NOMBREBD.dbo.T", "N"),
            "SELECT X  FROM (SELECT X FROM [ORVAP_PlantaNorte].dbo.T\r\n UNION ALL \r\n"
            "SELECT X FROM [ORVAP_PlantaSur].dbo.T\r\n) AS Tabla ");
  // "S" keeps only the databases flagged to count balances, here just PlantaNorte.
  EXPECT_EQ(m.EnunciadoSQL("SELECT X ", "SELECT X FROM @NOMBREBD.dbo.T", "S"),
            "SELECT X  FROM (SELECT X FROM [ORVAP_PlantaNorte].dbo.T\r\n) AS Tabla ");

  const std::string count = "SELECT COUNT(*) AS N ";
  const std::string perDb = "SELECT Pim_Folio FROM @NOMBREBD.dbo.Di_Pedimento WITH (NOLOCK)";
  std::int64_t all = m.QryUnoValorInt(m.EnunciadoSQL(count, perDb, "N"), "N");
  std::int64_t balances = m.QryUnoValorInt(m.EnunciadoSQL(count, perDb, "S"), "N");
  EXPECT_GT(all, balances);
  EXPECT_GT(balances, 0);

  // Other letter case is found and written as listed; a NULL flag counts as "N".
  execMain(
      "UPDATE Ca_ClienteBD SET Cli_NombreBD = 'orvap_plantasur' WHERE Cli_NombreBD = 'ORVAP_PlantaSur';"
      "UPDATE Ca_ClienteBD SET Cli_ConsideraSaldo = NULL WHERE Cli_NombreBD = 'ORVAP_PlantaNorte'");
  // The name is written as stored, in lowercase, yet the query reaches the same database, so the
  // total does not change.
  std::string sql = m.EnunciadoSQL(count, perDb, "N");
  EXPECT_NE(sql.find("[orvap_plantasur]"), std::string::npos) << sql;
  EXPECT_EQ(m.QryUnoValorInt(sql, "N"), all);
  sql = m.EnunciadoSQL(count, perDb, "S");  // nothing taken: reads no rows
  EXPECT_EQ(m.QryUnoValorInt(sql, "N"), 0);

  // An empty list uses the session's own database.
  execMain("DELETE FROM Ca_ClienteBD");
  // With Ca_ClienteBD empty, the session's own database is used alone, with no CRLF after it.
  EXPECT_EQ(m.EnunciadoSQL("SELECT X ", "SELECT X FROM @NOMBREBD.dbo.T", "N"),
            "SELECT X  FROM (SELECT X FROM [ORVAP_main].dbo.T) AS Tabla ");
}

TEST_F(SessionModule, SingleValuesSortAndDates) {
  startModule();
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  // No row gives 0, and so does a NULL value. The string form below gives an empty string for no
  // row, while a failing statement throws.
  EXPECT_EQ(m.QryUnoValorInt("SELECT Usu_Consecutivo FROM Ca_Usuario WHERE 1 = 0", "Usu_Consecutivo"), 0);
  EXPECT_EQ(m.QryUnoValorInt("SELECT NULL AS V", "V"), 0);
  EXPECT_EQ(m.QryUnoValorString("SELECT TOP 1 Usu_Login FROM Ca_Usuario WHERE Usu_Login = 'admin'", "Usu_Login"),
            "admin");
  EXPECT_EQ(m.QryUnoValorString("SELECT Usu_Login FROM Ca_Usuario WHERE 1 = 0", "Usu_Login"), "");
  EXPECT_THROW(m.QryUnoValorInt("SELECT * FROM NoExiste", "X"), std::exception);

  db::Query q(&m.aCnnITMain);
  q.setSQL("SELECT Usu_Login FROM Ca_Usuario");
  // SortColumn opens the query itself, and false orders the column descending. Each login must
  // compare, ignoring case, greater than or equal to the next.
  m.SortColumn(q, "Usu_Login", false);
  ASSERT_TRUE(q.active());
  std::string previous = q.fieldByName("Usu_Login").asString();
  for (q.next(); !q.eof(); q.next()) {
    std::string current = q.fieldByName("Usu_Login").asString();
    EXPECT_GE(strcasecmp(previous.c_str(), current.c_str()), 0);
    previous = current;
  }

  session::TResultRec r = m.EncodeFecha(db::DateTime::fromDate(2024, 3, 5));
  EXPECT_EQ(r.Anio, 2024);
  EXPECT_EQ(r.Mes, 3);
  EXPECT_EQ(r.Dia, 5);
  // shortDate writes the day first with zero padding.
  EXPECT_EQ(session::shortDate(db::DateTime::fromDate(2024, 3, 5)), "05/03/2024");
}

}  // namespace
}  // namespace orva::test
