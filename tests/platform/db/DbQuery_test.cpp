// Queries, fields and connections: value handling, fetch modes, in-memory
// index and locate, and the failures that must leave everything as it was.
// The shared cases run on both engines: the embedded one, and the SQL Server
// engine's ODBC code through the SQLite ODBC driver (skipped where that driver
// is not installed); the installation's own cases run on the embedded engine.
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/ConnectionPool.h"
#include "platform/db/EmbeddedProcedures.h"
#include "platform/db/Engine.h"
#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

const char* kMain = R"(
CREATE TABLE T (Id INTEGER PRIMARY KEY, Nombre VARCHAR(50), Clave CHAR(5), Importe DECIMAL(28,8),
                Precio DECIMAL(18,4), Factor FLOAT, Fecha DATETIME, Activo BIT, Grande BIGINT);
INSERT INTO T VALUES (1, 'Beta  ', 'AB   ', '1234567.12345678', 10.5, 0.25, '2024-01-31 00:00:00', 1, 9007199254740993);
INSERT INTO T VALUES (2, '', NULL, 0.1, 3, 1.5, '2024-02-01 13:45:10.250', 0, NULL);
INSERT INTO T VALUES (3, 'álamo', 'X', -2.5, NULL, NULL, NULL, NULL, 5);
INSERT INTO T VALUES (4, 'Ñandú', 'y', 7, 1, 2, '2023-12-31 23:59:59', 1, 1);
CREATE TABLE U (Nivel TINYINT, Razon REAL);
INSERT INTO U VALUES (200, 0.1);
)";

class DbQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", kMain);
    conn_ = folder_.connect();
  }
  void writeCorrupt() { std::ofstream(folder_.path() / "ORVAP_Rota.db") << std::string(4096, 'x'); }
  DbFolder folder_;
  std::unique_ptr<Connection> conn_;
};

// The same database on either engine.
class DbQueryEnginesTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", kMain);
    try {
      conn_ = connect();
    } catch (const DbError& e) {
      if (GetParam() == EngineKind::Mssql) GTEST_SKIP() << "controlador ODBC SQLite3 no disponible: " << e.what();
      throw;
    }
  }
  // The SQLite ODBC driver describes DECIMAL columns as VARCHAR without a
  // scale (SQL Server's drivers give SQL_DECIMAL with precision and scale), so
  // through it decimals come as their text and keep the digits stored.
  bool typedDecimals() const { return GetParam() == EngineKind::Sqlite; }
  std::unique_ptr<Connection> connect() const {
    if (GetParam() == EngineKind::Sqlite) return folder_.connect();
    auto c = std::make_unique<Connection>(
        std::vector<std::string>{"DriverID=MSSQL", "Engine=mssql", "ODBCDriver=SQLite3",
                                 "Database=" + (folder_.path() / "ORVAP_main.db").string(), "LoginTimeout=3"});
    c->open();
    return c;
  }
  DbFolder folder_;
  std::unique_ptr<Connection> conn_;
};

INSTANTIATE_TEST_SUITE_P(Engines, DbQueryEnginesTest, ::testing::Values(EngineKind::Sqlite, EngineKind::Mssql),
                         [](const auto& info) { return info.param == EngineKind::Sqlite ? "Sqlite" : "Odbc"; });

TEST_P(DbQueryEnginesTest, ValuesComeAsTheConnectionHandlesThem) {
  Query q(conn_.get());
  q.open("SELECT * FROM T ORDER BY Id");
  EXPECT_EQ(q.fieldByName("nombre").asString(), "Beta");  // trailing blanks trimmed
  EXPECT_EQ(q.fieldByName("Clave").asString(), "AB");
  // Exact decimal: 15 significant digits, the most the embedded engine keeps.
  EXPECT_EQ(q.fieldByName("Importe").asDecimal().toString(), "1234567.12345678");
  if (typedDecimals()) {
    EXPECT_EQ(q.fieldByName("Importe").dataType(), FieldType::Decimal);
    EXPECT_EQ(q.fieldByName("Precio").asDecimal().toString(), "10.5000");  // the column's scale
  }
  EXPECT_EQ(q.fieldByName("Factor").dataType(), FieldType::Double);
  EXPECT_EQ(q.fieldByName("Fecha").dataType(), FieldType::DateTime);
  EXPECT_EQ(q.fieldByName("Fecha").asDateTime(), DateTime::fromDate(2024, 1, 31));
  EXPECT_TRUE(q.fieldByName("Activo").asBoolean());
  EXPECT_EQ(q.fieldByName("Activo").dataType(), FieldType::Boolean);
  EXPECT_EQ(q.fieldByName("Grande").asInt64(), 9007199254740993LL);
  q.next();
  EXPECT_FALSE(q.fieldByName("Nombre").isNull());  // an empty string stays empty, not NULL
  EXPECT_EQ(q.fieldByName("Nombre").asString(), "");
  EXPECT_TRUE(q.fieldByName("Clave").isNull());
  // 0.1 exactly, not 0.1000000000000000055
  EXPECT_EQ(q.fieldByName("Importe").asDecimal().toString(), typedDecimals() ? "0.10000000" : "0.1");
  EXPECT_EQ(q.fieldByName("Fecha").asDateTime().millisecond, 250);
  EXPECT_EQ(q.fieldByName("Fecha").asString(), "2024-02-01 13:45:10.250");
  EXPECT_TRUE(q.fieldByName("Grande").isNull());
  EXPECT_EQ(q.fieldByName("Grande").asInt64(), 0);
  EXPECT_THROW(q.fieldByName("Nombre").asInteger(), DbError);
  EXPECT_THROW(q.fieldByName("NoExiste"), DbError);
  EXPECT_EQ(q.recordCount(), 4);
}

TEST_P(DbQueryEnginesTest, TinyintAndRealKeepTheirOwnTypes) {
  // The API writes these two as text: they must not pass for smallint and float.
  Query q(conn_.get());
  q.open("SELECT Nivel, Razon FROM U");
  EXPECT_EQ(q.field(0).dataType(), FieldType::Byte);
  EXPECT_EQ(q.field(0).asInteger(), 200);
  // The SQLite ODBC driver describes REAL as SQL_DOUBLE; SQL Server's drivers
  // give SQL_REAL (scripts/check-mssql checks it there).
  if (GetParam() == EngineKind::Sqlite) {
    EXPECT_EQ(q.field(1).dataType(), FieldType::Single);
    EXPECT_EQ(q.field(1).asDouble(), 0.1);  // the single's shortest text, not 0.100000001490116
    EXPECT_EQ(q.field(1).asString(), "0.1");
  }
}

TEST_P(DbQueryEnginesTest, APlaceholderWithoutValueFailsInsteadOfBindingNull) {
  // Regression: an unassigned :Name ran as NULL; SQL Server refuses an
  // undeclared variable, so both engines refuse it and name it.
  Query q(conn_.get());
  q.setSQL("SELECT COUNT(*) FROM T WHERE Nombre = :Nombre OR :Nada IS NULL");
  q.paramByName("Nombre") = "Beta";
  try {
    q.open();
    FAIL() << "abrió";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find(":Nada"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(q.active());
  q.paramByName("Nada").clear();  // an explicit NULL is a value
  q.open();
  EXPECT_EQ(q.field(0).asInteger(), 4);
  EXPECT_THROW(conn_->execSQL("UPDATE T SET Nombre = :Nuevo WHERE Id = 1", Params{}), DbError);
  EXPECT_EQ(scalar(*conn_, "SELECT Nombre FROM T WHERE Id = 1"), "Beta");
}

TEST_P(DbQueryEnginesTest, FetchOnDemandLoadsRowSetsAsTheCursorMoves) {
  conn_->execSQL("CREATE TABLE Big (N INTEGER)");
  conn_->execSQL(
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 250) INSERT INTO Big SELECT n FROM c");
  Query q(conn_.get());
  q.fetchOptions().mode = FetchMode::OnDemand;
  q.fetchOptions().rowsetSize = 100;
  q.open("SELECT N FROM Big ORDER BY N");
  EXPECT_EQ(q.loadedCount(), 100);
  std::int64_t sum = 0, rows = 0;
  for (; !q.eof(); q.next()) {
    sum += q.field(0).asInt64();
    ++rows;
  }
  EXPECT_EQ(rows, 250);
  EXPECT_EQ(sum, 250 * 251 / 2);
  q.refresh();
  EXPECT_EQ(q.recordCount(), 250);  // counting loads the rest
  EXPECT_EQ(q.field(0).asInt64(), 1);
}

TEST_P(DbQueryEnginesTest, IndexSortsLoadedRowsAndLocateFindsWholeValuesIgnoringCase) {
  Query q(conn_.get());
  q.open("SELECT Id, Nombre, Fecha, Importe FROM T");
  auto ids = [&] {
    std::vector<std::int64_t> v;
    for (q.first(); !q.eof(); q.next()) v.push_back(q.field(0).asInt64());
    return v;
  };
  struct Case {
    const char* spec;
    std::vector<std::int64_t> order;
  } cases[] = {
      {"Nombre", {2, 3, 1, 4}},  // '' first; álamo before Beta; Ñandú after (case and accent folded)
      {"Nombre:D", {4, 1, 3, 2}},   {"Fecha", {3, 4, 1, 2}},  // NULL first
      {"Importe:D", {1, 4, 2, 3}},                            // exact decimals by value
      {"Fecha:D;Id", {2, 1, 4, 3}}, {"", {1, 2, 3, 4}},       // back to the result's order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    if (!typedDecimals() && std::string(c.spec) == "Importe:D") continue;  // text order there
    q.setIndexFieldNames(c.spec);
    EXPECT_EQ(ids(), c.order);
  }
  q.setIndexFieldNames("Nombre");
  EXPECT_TRUE(q.locate("nombre", Value("ñANDÚ")));
  EXPECT_EQ(q.field(0).asInt64(), 4);
  EXPECT_EQ(q.recNo(), 4);
  EXPECT_FALSE(q.locate("Nombre", Value("Ñand")));  // whole value only
  EXPECT_EQ(q.field(0).asInt64(), 4);               // stays put
  EXPECT_THROW(q.setIndexFieldNames("NoExiste"), DbError);
}

TEST_P(DbQueryEnginesTest, StatementErrorCarriesTheEngineMessage) {
  try {
    conn_->execSQL("UPDATE NoExiste SET Nombre = 'x'");
    FAIL() << "sin error";
  } catch (const DbError& e) {
    EXPECT_NE(e.engineMessage().find("NoExiste"), std::string::npos) << e.what();
  }
  Query q(conn_.get());
  EXPECT_THROW(q.open("SELECT FROM WHERE"), DbError);
  EXPECT_FALSE(q.active());
  EXPECT_THROW(q.open("SELECT 'sin cerrar"), DbError);
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM T"), "4");  // the connection goes on
}

TEST_F(DbQueryTest, FailingBatchWritesNothing) {
  try {
    conn_->execSQL("UPDATE T SET Nombre = 'x' WHERE Id = 1; SELECT * FROM NoExiste");
    FAIL() << "sin error";
  } catch (const DbError& e) {
    EXPECT_NE(e.engineMessage().find("no such table: NoExiste"), std::string::npos) << e.what();
  }
  EXPECT_EQ(scalar(*conn_, "SELECT Nombre FROM T WHERE Id = 1"), "Beta");
}

TEST_F(DbQueryTest, BadInstallationsFailClearly) {
  struct Case {
    std::string server, database, message;
  } cases[] = {
      {(folder_.path() / "no-existe").string(), "ORVAP_main", "No existe la carpeta"},
      {folder_.path().string(), "ORVAP_Otra", "No existe la base de datos ORVAP_Otra"},
      {folder_.path().string(), "ORVAP_Rota", "file is not a database"},
  };
  writeCorrupt();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database);
    Connection bad({"DriverID=SQLite", "Server=" + c.server, "Database=" + c.database});
    try {
      bad.open();
      FAIL() << "abrió";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(bad.connected());
  }
  // A corrupt client database named by a statement fails that statement only.
  EXPECT_THROW(scalar(*conn_, "SELECT COUNT(*) FROM [ORVAP_Rota].dbo.T"), DbError);
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM T"), "4");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "ORVAP_Otra.db"));  // nothing created
}

TEST_P(DbQueryEnginesTest, ConnectionsRegisterWhileOpenAndCloseTheirQueries) {
  std::size_t before = ConnectionManager::instance().openCount();
  auto c = connect();
  EXPECT_EQ(ConnectionManager::instance().openCount(), before + 1);
  Query q(c.get());
  q.open("SELECT * FROM T");
  ConnectionManager::instance().closeAll();
  EXPECT_FALSE(c->connected());
  EXPECT_FALSE(q.active());
  EXPECT_EQ(ConnectionManager::instance().openCount(), 0u);
  q.open();  // opens the connection again
  EXPECT_EQ(q.recordCount(), 4);
  c.reset();  // destroying the connection leaves the query closed and unattached
  EXPECT_FALSE(q.active());
  EXPECT_EQ(q.connection(), nullptr);
}

TEST_F(DbQueryTest, AttachesAtMostTenDatabasesAndRecyclesUnusedOnes) {
  for (int i = 0; i < 12; ++i)
    folder_.create("ORVAP_C" + std::to_string(i),
                   "CREATE TABLE T (x INT); INSERT INTO T VALUES (" + std::to_string(i) + ");");
  // One at a time: twelve statements over twelve databases all run.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(scalar(*conn_, "SELECT x FROM [ORVAP_C" + std::to_string(i) + "].dbo.T"), std::to_string(i));
  std::string ten, eleven;
  for (int i = 0; i < 11; ++i) {
    std::string part = std::string(i ? " UNION ALL " : "") + "SELECT x FROM [ORVAP_C" + std::to_string(i) + "].dbo.T";
    if (i < 10) ten += part;
    eleven += part;
  }
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM (" + ten + ") AS Tabla"), "10");
  // A statement seen before runs again after its database was detached.
  EXPECT_EQ(scalar(*conn_, "SELECT x FROM [ORVAP_C11].dbo.T"), "11");
  try {
    scalar(*conn_, "SELECT COUNT(*) FROM (" + eleven + ") AS Tabla");
    FAIL() << "sin error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("como máximo 10"), std::string::npos) << e.what();
  }
}

TEST_F(DbQueryTest, DatabasesOpenInWalAndRepeatedStatementsTakeNewValues) {
  EXPECT_EQ(scalar(*conn_, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(*conn_, "PRAGMA synchronous"), "1");  // NORMAL
  // The same text, prepared once, with each run's own values.
  for (int id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(scalar(*conn_, "SELECT Id FROM T WHERE Id = :Id", {{"Id", id}}), std::to_string(id));
  }
  EXPECT_EQ(scalar(*conn_, "SELECT Id FROM T WHERE Id = :Id", {{"Id", Value()}}), "<sin filas>");
  // A write through a reused statement commits each time.
  for (int i = 0; i < 3; ++i) conn_->execSQL("UPDATE T SET Grande = Grande + 1 WHERE Id = 3");
  EXPECT_EQ(scalar(*conn_, "SELECT Grande FROM T WHERE Id = 3"), "8");
}

TEST_F(DbQueryTest, PoolHandsBackOpenConnectionsAndReopensClosedOnes) {
  ConnectionPool pool;
  const std::vector<std::string> params = conn_->params();
  Connection* first = nullptr;
  {
    auto lease = pool.acquire(params);
    first = lease.get();
    EXPECT_TRUE(lease->connected());
    auto second = pool.acquire(params);  // in use: a second connection
    EXPECT_NE(second.get(), first);
  }
  EXPECT_EQ(pool.idleCount(), 2u);
  ConnectionManager::instance().closeAll();  // as at unload
  auto again = pool.acquire(params);
  EXPECT_TRUE(again->connected());
  EXPECT_EQ(scalar(*again, "SELECT COUNT(*) FROM T"), "4");
  EXPECT_THROW(pool.acquire({"DriverID=SQLite", "Server=" + folder_.path().string(), "Database=NoExiste"}), DbError);
}

// Fault: pooled connections kept reading a database file that had been
// replaced (a restored backup was not seen) or removed, until the service
// restarted.
TEST_F(DbQueryTest, PoolReopensConnectionsWhoseFilesChanged) {
  namespace fs = std::filesystem;
  // A database only the pool opens, so that no other connection shares its log.
  folder_.create("ORVAP_Pool", "CREATE TABLE P (V INT); INSERT INTO P VALUES (1), (2);");
  folder_.create("ORVAP_Cliente", "CREATE TABLE C (V INT); INSERT INTO C VALUES (7);");
  const fs::path file = folder_.path() / "ORVAP_Pool.db";
  const std::vector<std::string> params = {"DriverID=SQLite", "Server=" + folder_.path().string(),
                                           "Database=ORVAP_Pool"};
  ConnectionPool pool;
  auto rows = [&] {
    auto lease = pool.acquire(params);
    return scalar(*lease, "SELECT COUNT(*) FROM P");
  };
  ASSERT_EQ(rows(), "2");

  struct Case {
    const char* what;
    std::function<void()> change;
    bool changed;
  } cases[] = {
      {"escrita por otra conexión", [&] { folder_.create("ORVAP_Pool", "INSERT INTO P VALUES (3);"); }, false},
      {"permisos cambiados", [&] { fs::permissions(file, fs::perms::owner_read, fs::perm_options::remove); }, true},
      {"cliente adjunto reemplazado",
       [&] {
         folder_.create("ORVAP_Nuevo", "CREATE TABLE C (V INT); INSERT INTO C VALUES (8);");
         fs::rename(folder_.path() / "ORVAP_Nuevo.db", folder_.path() / "ORVAP_Cliente.db");
       },
       true},
      // A restore replaces the file and removes the old file's write-ahead
      // log beside it: open connections keep theirs, new ones start afresh.
      {"reemplazada por un respaldo",
       [&] {
         folder_.create("ORVAP_Respaldo", "CREATE TABLE P (V INT); INSERT INTO P VALUES (9);");
         fs::rename(folder_.path() / "ORVAP_Respaldo.db", file);
         fs::remove(folder_.path() / "ORVAP_Pool.db-wal");
         fs::remove(folder_.path() / "ORVAP_Pool.db-shm");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connection probe(params);
    probe.open();
    EXPECT_EQ(scalar(probe, "SELECT V FROM [ORVAP_Cliente].dbo.C"), "7");
    EXPECT_FALSE(probe.filesChanged());
    c.change();
    EXPECT_EQ(probe.filesChanged(), c.changed);
    probe.close();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    folder_.create("ORVAP_Nuevo", "CREATE TABLE C (V INT); INSERT INTO C VALUES (7);");
    fs::rename(folder_.path() / "ORVAP_Nuevo.db", folder_.path() / "ORVAP_Cliente.db");
  }
  // The pooled connection now reads the restored file.
  EXPECT_EQ(rows(), "1");
  EXPECT_EQ(pool.idleCount(), 1u);
  // A removed file fails as a new connection would, instead of answering from
  // the file that is gone.
  fs::remove(file);
  EXPECT_THROW(rows(), DbError);
  EXPECT_EQ(pool.idleCount(), 0u);
}

// A copy of rows kept beside a connection holds while the connection's data
// version stays: only a commit by someone else, or opening the connection
// again, may have changed what the copy was read from.
TEST_F(DbQueryTest, DataVersionMovesWithCommitsOfOthersOnly) {
  auto other = folder_.connect();
  struct Case {
    const char* what;
    std::function<void()> change;
    bool moves;
  } cases[] = {
      {"lectura propia", [&] { scalar(*conn_, "SELECT COUNT(*) FROM T"); }, false},
      {"escritura propia", [&] { conn_->execSQL("UPDATE T SET Grande = Grande + 1 WHERE Id = 1"); }, false},
      {"lectura de otra conexión", [&] { scalar(*other, "SELECT COUNT(*) FROM T"); }, false},
      {"escritura de otra conexión", [&] { other->execSQL("UPDATE T SET Nombre = 'Gamma' WHERE Id = 1"); }, true},
      {"escritura fuera de esta capa", [&] { folder_.create("ORVAP_main", "DELETE FROM U;"); }, true},
      {"otra base de datos", [&] { folder_.create("ORVAP_Otra", "CREATE TABLE O (V INT);"); }, false},
      {"conexión reabierta",
       [&] {
         conn_->close();
         conn_->open();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = conn_->dataVersion();
    ASSERT_TRUE(before);
    c.change();
    EXPECT_EQ(conn_->dataVersion() != before, c.moves);
  }
  conn_->close();
  EXPECT_FALSE(conn_->dataVersion());
}

// Fault: a stored statement could ATTACH any database file the service may
// read (another installation's users and passwords) on the API's connections.
TEST_F(DbQueryTest, ConfinedConnectionsReachOnlyTheFoldersDatabases) {
  namespace fs = std::filesystem;
  folder_.create("ORVAP_Otra", "CREATE TABLE Secreto (V INT); INSERT INTO Secreto VALUES (42);");
  DbFolder elsewhere;
  elsewhere.create("Ajena", "CREATE TABLE Usuarios (Clave TEXT); INSERT INTO Usuarios VALUES ('x');");
  const std::string foreign = (elsewhere.path() / "Ajena.db").string();
  const fs::path copy = folder_.path() / "copia.db";
  Connection confined({"DriverID=SQLite", "Server=" + folder_.path().string(), "Database=ORVAP_main", "ReadOnly=True",
                       "Confined=True"});
  // The same without the read-only rule, which refuses VACUUM on its own.
  Connection writable({"DriverID=SQLite", "Server=" + folder_.path().string(), "Database=ORVAP_main", "Confined=True"});
  struct Case {
    std::string sql;
    Connection* on;
  } refused[] = {
      {"ATTACH DATABASE '" + foreign + "' AS ajena", &confined},
      {"SELECT 1 AS a; ATTACH '" + foreign + "' AS ajena; SELECT Clave FROM ajena.Usuarios", &confined},
      {"DETACH DATABASE main", &confined},
      {"SELECT load_extension('libm.so.6')", &confined},
      {"VACUUM INTO '" + copy.string() + "'", &confined},
      {"VACUUM INTO '" + copy.string() + "'", &writable},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.sql);
    try {
      Query q(c.on);
      q.open(c.sql);
      FAIL() << "se ejecutó";
    } catch (const DbError& e) {
      if (c.sql.rfind("VACUUM", 0) != 0) {
        EXPECT_EQ(e.sqlState(), kNotPermittedSqlState) << e.what();
      }
    }
  }
  EXPECT_FALSE(fs::exists(copy));
  // The databases of the folder are still attached by the engine itself,
  // again after being recycled past the engine's limit.
  EXPECT_EQ(scalar(confined, "SELECT V FROM [ORVAP_Otra].dbo.Secreto"), "42");
  for (int i = 0; i < 11; ++i) {
    folder_.create("ORVAP_C" + std::to_string(i), "CREATE TABLE T (x INT); INSERT INTO T VALUES (1);");
    EXPECT_EQ(scalar(confined, "SELECT x FROM [ORVAP_C" + std::to_string(i) + "].dbo.T"), "1");
  }
  EXPECT_EQ(scalar(confined, "SELECT V FROM [ORVAP_Otra].dbo.Secreto"), "42");
  // Without the setting the same text attaches: the refusal is the setting's.
  EXPECT_EQ(scalar(*conn_, "SELECT 1 AS a; ATTACH '" + foreign + "' AS ajena; SELECT Clave FROM ajena.Usuarios"), "x");
}

// Fault: a read-only connection refused every EXEC of the installation's
// procedures, which fill and drop their scratch tables.
TEST_F(DbQueryTest, ProceduresMayWriteWhereTheCallersTextMayNot) {
  // A procedure that prepares a scratch table per login, as the installation's do.
  registerEmbeddedProcedure("TR_PruebaTabla", [](Engine& engine, const std::vector<Value>& args) {
    engine.execute("CREATE TABLE " + bracketedIdentifier("tmp_Prueba" + procedureTextArg(args, 0, "TR_PruebaTabla")) +
                       " (Id INTEGER PRIMARY KEY)",
                   {});
  });
  Connection procedures(
      {"DriverID=SQLite", "Server=" + folder_.path().string(), "Database=ORVAP_main", "ReadOnly=ExceptProcedures"});
  Connection readOnly({"DriverID=SQLite", "Server=" + folder_.path().string(), "Database=ORVAP_main", "ReadOnly=True"});
  auto state = [](Connection& c, const std::string& sql) {
    try {
      c.execSQL(sql);
      return std::string("ok");
    } catch (const DbError& e) {
      return e.sqlState();
    }
  };
  const std::string tables = "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'tmp_Prueba%'";
  EXPECT_EQ(state(readOnly, "EXEC TR_PruebaTabla 'Ana'"), kReadOnlySqlState);
  EXPECT_EQ(scalar(*conn_, tables), "0");
  EXPECT_EQ(state(procedures, "EXEC TR_PruebaTabla 'Ana'"), "ok");
  EXPECT_EQ(scalar(*conn_, tables), "1");
  // A write of the caller's own in the same batch: refused, the batch undone.
  EXPECT_EQ(state(procedures, "EXEC TR_PruebaTabla 'Beto'; REPLACE INTO T (Id) VALUES (1)"), kReadOnlySqlState);
  EXPECT_EQ(state(procedures, "REPLACE INTO T (Id, Nombre) VALUES (1, 'x')"), kReadOnlySqlState);
  EXPECT_EQ(scalar(*conn_, tables), "1");
  EXPECT_EQ(scalar(*conn_, "SELECT Nombre FROM T WHERE Id = 1"), "Beta");
}

// An EXEC on the embedded engine runs the procedure registered under that
// name (in any case) with its arguments evaluated in order; an unknown name
// fails as SQL Server does; a procedure that fails halfway writes nothing.
TEST_F(DbQueryTest, ExecRunsTheRegisteredProcedure) {
  std::vector<std::string> seen;
  registerEmbeddedProcedure("TR_PruebaRegistro", [&seen](Engine& engine, const std::vector<Value>& args) {
    for (const Value& v : args) seen.push_back(v.isNull() ? "<NULL>" : v.toString());
    engine.execute("REPLACE INTO T (Id, Nombre) VALUES (7, :N)",
                   {{"N", procedureTextArg(args, 0, "TR_PruebaRegistro")}});
    if (args.size() > 1 && !args[1].isNull() && args[1].toString() == "falla") throw DbError("falla a la mitad");
  });
  conn_->execSQL("exec tr_pruebaregistro :Nombre, 2 + 3, NULL", {{"Nombre", "Siete"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"Siete", "5", "<NULL>"}));
  EXPECT_EQ(scalar(*conn_, "SELECT Nombre FROM T WHERE Id = 7"), "Siete");

  EXPECT_THROW(conn_->execSQL("EXEC TR_PruebaRegistro 'Otro', 'falla'"), DbError);
  EXPECT_EQ(scalar(*conn_, "SELECT Nombre FROM T WHERE Id = 7"), "Siete");
  try {
    conn_->execSQL("EXEC TR_PruebaRegistro");
    ADD_FAILURE() << "a missing argument must fail";
  } catch (const DbError& e) {
    EXPECT_NE(e.engineMessage().find("expects parameter #1"), std::string::npos) << e.engineMessage();
  }
  try {
    conn_->execSQL("EXEC TR_NoRegistrado 'x'");
    ADD_FAILURE() << "an unknown procedure must fail";
  } catch (const DbError& e) {
    EXPECT_NE(e.engineMessage().find("Could not find stored procedure 'TR_NoRegistrado'"), std::string::npos);
  }
}

}  // namespace
}  // namespace orva::db::test
