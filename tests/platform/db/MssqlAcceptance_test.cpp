// Acceptance of a real SQL Server, run by scripts/check-mssql: the server holds
// a copy of a demo installation, and every screen's and report's statement
// must give the same rows there as on the embedded engine over the demo's own
// files. Skipped unless the script sets
//   ORVA_MSSQL_PARAMS  connection parameters "Name=Value;..." of the server's
//                      copy (Server, Database, User_Name, Password...)
//   ORVA_MSSQL_DEMO    the demo's folder of database files (the same rows)
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>

#include "platform/db/DataAccess.h"
#include "reports/PeriodStatements.h"
#include "shell/TfrmEmpresa.h"
#include "tests/platform/db/DbFixture.h"
#include "views/TPartCatalogFrame.h"
#include "views/TfrmActivoFijo.h"
#include "views/TfrmEntradas.h"
#include "views/TfrmMateriales.h"
#include "views/TfrmProductos.h"

namespace orva::db::test {
namespace {

// Turns the "Name=Value;..." text into connection parameters. DriverID=MSSQL and Engine=mssql
// always come first, and empty items from doubled or trailing semicolons are dropped, so
// "Server=s;;Database=d;" gives four entries.
std::vector<std::string> splitParams(const std::string& list) {
  std::vector<std::string> out{"DriverID=MSSQL", "Engine=mssql"};
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ';');)
    if (!item.empty()) out.push_back(item);
  return out;
}

// The rows of a statement as text lines, "|" between values.
std::vector<std::string> rowsOf(Connection& c, const std::string& sql, const Params& params = {}) {
  // Reads every row of the statement as one line, with values joined by "|" and NULL written as
  // "<NULL>" so it never equals an empty string. For example, a row (1, NULL) gives "1|<NULL>".
  // Each given parameter is bound by name after setSQL and before open.
  Query q(&c);
  q.setSQL(sql);
  for (const auto& p : params) q.paramByName(p.name()) = p.value();
  q.open();
  std::vector<std::string> rows;
  for (; !q.eof(); q.next()) {
    std::string line;
    for (int i = 0; i < q.fieldCount(); ++i)
      line += (i ? "|" : "") + (q.field(i).isNull() ? std::string("<NULL>") : q.field(i).asString());
    rows.push_back(std::move(line));
  }
  return rows;
}

// EnunciadoSQL over the client databases listed on that connection.
std::string assemble(Connection& c, const std::string& select, const std::string& oneDatabase,
                     const std::string& esSaldo) {
  // Reads the client databases from Ca_ClienteBD on the connection passed in, so each engine
  // unions over its own list. ORDER BY 1 makes the parts come in the same order on both engines.
  std::string parts;
  for (const std::string& row :
       rowsOf(c, "SELECT Cli_NombreBD, ISNULL(Cli_ConsideraSaldo,'N') FROM Ca_ClienteBD ORDER BY 1")) {
    // The database name is the text before the first "|", and the balance flag is the text after
    // it. Because of the ISNULL, a NULL flag reads as "N", so with esSaldo "S" only databases
    // flagged 'S' are kept.
    std::string name = row.substr(0, row.find('|'));
    if (esSaldo == "S" && row.substr(row.find('|') + 1) != "S") continue;
    std::string part = oneDatabase;
    // Replaces each @NOMBREBD, which is 9 characters long, with the bracketed name. "FROM
    // @NOMBREBD.dbo.X" with ORVAP_A becomes "FROM [ORVAP_A].dbo.X". The search goes on from the
    // start of the inserted text.
    for (std::size_t p = part.find("@NOMBREBD"); p != std::string::npos; p = part.find("@NOMBREBD", p))
      part.replace(p, 9, "[" + name + "]");
    // Parts are joined with "\r\n UNION ALL \r\n" and wrapped as a derived table named Tabla, so
    // the caller's select and any WHERE it appends apply to all the parts at once.
    parts += (parts.empty() ? "" : "\r\n UNION ALL \r\n") + part;
  }
  return select + " FROM (" + parts + "\r\n) AS Tabla ";
}

class MssqlAcceptance : public ::testing::Test {
 protected:
  // Each test opens two connections: the server built from ORVA_MSSQL_PARAMS, and the embedded
  // engine over the demo folder with ORVAP_main as its main database.
  void SetUp() override {
    const char* params = std::getenv("ORVA_MSSQL_PARAMS");
    const char* demo = std::getenv("ORVA_MSSQL_DEMO");
    // Skipping here ends the test before either connection is made, so the test bodies never run
    // with server_ or embedded_ unset.
    if (params == nullptr || demo == nullptr) GTEST_SKIP() << "sin servidor SQL Server (scripts/check-mssql)";
    server_ = std::make_unique<Connection>(splitParams(params));
    server_->open();
    embedded_ = std::make_unique<Connection>(
        std::vector<std::string>{"DriverID=SQLite", "Server=" + std::string(demo), "Database=ORVAP_main"});
    embedded_->open();
  }

  // One statement on both engines: the same rows in the same order.
  void expectSameRows(const std::string& what, const std::function<std::string(Connection&)>& statement,
                      const Params& params = {}) {
    // The statement callback runs once per connection, so assemble reads each engine's own
    // database list, and both runs get the same parameters. Sizes are checked first, then rows are
    // compared pairwise up to the shorter list, and only the first differing row is reported.
    SCOPED_TRACE(what);
    std::vector<std::string> there = rowsOf(*server_, statement(*server_), params);
    std::vector<std::string> here = rowsOf(*embedded_, statement(*embedded_), params);
    EXPECT_EQ(there.size(), here.size());
    for (std::size_t i = 0; i < std::min(there.size(), here.size()); ++i)
      if (there[i] != here[i]) {
        ADD_FAILURE() << "fila " << i << "\n  SQL Server: " << there[i] << "\n  integrado:  " << here[i];
        break;
      }
    std::cout << "[check-mssql] " << what << ": " << there.size() << " filas\n";
  }

  std::unique_ptr<Connection> server_, embedded_;
};

TEST_F(MssqlAcceptance, SessionReadsDatesDayFirst) {
  // EncodeFecha sends dd/mm/yyyy; the embedded engine reads it day first.
  EXPECT_EQ(scalar(*server_, "SELECT MONTH('15/03/2024')"), "3");
  // Equal counts show that both connections read the same main database rows.
  EXPECT_EQ(scalar(*server_, "SELECT COUNT(*) FROM Ca_ClienteBD"),
            scalar(*embedded_, "SELECT COUNT(*) FROM Ca_ClienteBD"));
}

TEST_F(MssqlAcceptance, TypesComeAsTheModuleReadsThem) {
  // #Tipos is a session temporary table, so it lives only on this server connection.
  server_->execSQL(
      "CREATE TABLE #Tipos (D DECIMAL(18,6), M MONEY, F DATETIME2, T NVARCHAR(20), B BIT, Y TINYINT, R REAL, "
      "X FLOAT)");
  server_->execSQL(
      "INSERT INTO #Tipos VALUES (1234.5678, 12.3456, '2024-01-31T10:20:30.1234567', N'Ñandú álamo  ', 1, 200, 0.1, "
      "0.25)");
  Query q(server_.get());
  q.open("SELECT D, M, F, T, B, Y, R, X FROM #Tipos");
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.field(0).dataType(), FieldType::Decimal);
  // DECIMAL(18,6) keeps its declared scale, so 1234.5678 is written as "1234.567800".
  EXPECT_EQ(q.field(0).asDecimal().toString(), "1234.567800");
  EXPECT_EQ(q.field(1).asDecimal().toPlainString(), "12.3456");
  EXPECT_EQ(q.field(2).dataType(), FieldType::DateTime);
  // The seven-digit fraction .1234567 comes back as 123 milliseconds.
  EXPECT_EQ(q.field(2).asDateTime(), (DateTime{2024, 1, 31, 10, 20, 30, 123}));
  // The trailing blanks stored in the NVARCHAR value are gone when it is read.
  EXPECT_EQ(q.field(3).asString(), "Ñandú álamo");
  EXPECT_EQ(q.field(4).dataType(), FieldType::Boolean);
  EXPECT_TRUE(q.field(4).asBoolean());
  EXPECT_EQ(q.field(5).dataType(), FieldType::Byte);
  EXPECT_EQ(q.field(5).asInteger(), 200);
  EXPECT_EQ(q.field(6).dataType(), FieldType::Single);
  // The REAL 0.1 reads as "0.1", not as the longer expansion of the float.
  EXPECT_EQ(q.field(6).asString(), "0.1");
  EXPECT_EQ(q.field(7).dataType(), FieldType::Double);
  // Text with an accent bound as a value and compared on the server.
  EXPECT_EQ(scalar(*server_, "SELECT COUNT(*) FROM #Tipos WHERE T = :T", Params{{"T", "Ñandú álamo"}}), "1");
}

TEST_F(MssqlAcceptance, RowCountsBeforeTheRowsAreSkipped) {
  server_->execSQL("CREATE TABLE #C (N INT)");
  server_->execSQL("INSERT INTO #C VALUES (1), (2)");
  // The UPDATE's row count comes before the SELECT's rows, and rowsOf must return only the two
  // SELECT rows.
  EXPECT_EQ(rowsOf(*server_, "UPDATE #C SET N = N; SELECT N FROM #C ORDER BY N"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(MssqlAcceptance, ScreensAndReportsGiveTheSameRows) {
  // A period from 2000-01-01 to 2099-12-31 takes in every demo row dated inside it. Passing "N" to
  // assemble includes every client database.
  const DateTime ini = DateTime::fromDate(2000, 1, 1), fin = DateTime::fromDate(2099, 12, 31);
  expectSameRows("Entradas", [&](Connection& c) {
    return assemble(c, orva::views::TfrmEntradas::kSelect, orva::views::TfrmEntradas::consulta(ini, fin), "N");
  });
  expectSameRows("Activo fijo, entradas", [&](Connection& c) {
    return assemble(c, orva::views::TfrmActivoFijo::kSelect, orva::views::TfrmActivoFijo::consulta(ini, fin), "N") +
           " WHERE " + orva::views::TfrmActivoFijo::kCondicionBase;
  });
  expectSameRows("Activo fijo, salidas", [&](Connection& c) {
    return assemble(c, orva::views::TfrmActivoFijo::kSelectSal, orva::views::TfrmActivoFijo::consultaSal(ini, fin),
                    "N") +
           " WHERE " + orva::views::TfrmActivoFijo::kCondicionBase;
  });
  for (const char* tipo : {orva::views::TfrmProductos::kTipoParte, orva::views::TfrmMateriales::kTipoParte})
    expectSameRows(std::string("Catálogo") + tipo, [&](Connection& c) {
      return assemble(c, orva::views::TPartCatalogFrame::kSelect, orva::views::TPartCatalogFrame::consulta(true, tipo),
                      "N");
    });
  expectSameRows("Empresa, domicilios", [&](Connection& c) {
    return assemble(c, orva::shell::TfrmEmpresa::kSelect, orva::shell::TfrmEmpresa::kSQLConsulta, "N") +
           " WHERE Dir_Consecutivo <> 0 ";
  });
  const Params period{{"FechaIni", ini}, {"FechaFin", fin}};
  struct Report {
    const char* templateName;
    const char* dataset;
  } reports[] = {{"RepEntradasTempxPeriodo.fr3", "Command"},
                 {"RepSaldoImpTempxPeriodo.fr3", "Command"},
                 {"RepSalidasTempxPeriodo.fr3", "Command"}};
  // Each report's statement comes from periodStatement, with assemble as the builder, and FechaIni
  // and FechaFin are bound on both engines.
  for (const auto& r : reports)
    expectSameRows(
        r.templateName,
        [&](Connection& c) {
          return orva::reports::periodStatement(
              r.templateName, r.dataset, {},
              [&](const std::string& s, const std::string& q, const std::string& e) { return assemble(c, s, q, e); });
        },
        period);
}

TEST_F(MssqlAcceptance, ScratchTableProceduresGiveTheSameRows) {
  // The installation's procedures fill the user's scratch tables; the
  // embedded engine runs its own equivalents.
  for (const char* proc : {"TR_GeneraTransSATDescargaTabla", "TR_GeneraTransSATDescarga", "TR_GeneraTransSATBomTabla",
                           "TR_GeneraTransSATBom"})
    ASSERT_NE(scalar(*server_, std::string("SELECT OBJECT_ID('dbo.") + proc + "')"), "<NULL>")
        << proc << " no está en la base: instálelo con los guiones de la aplicación de escritorio";
  // The client is the first database by name on the embedded engine's list, and it is passed to
  // the procedures on both engines. at(0) requires the list to hold at least one row.
  const std::string client = rowsOf(*embedded_, "SELECT Cli_NombreBD FROM Ca_ClienteBD ORDER BY 1").at(0);
  for (Connection* c : {server_.get(), embedded_.get()}) {
    // On each engine the ...Tabla procedure runs before the one that is given the period and
    // client. The rows compared below are read from the tables carrying the 'acept' suffix.
    c->execSQL("EXEC TR_GeneraTransSATDescargaTabla 'acept'");
    c->execSQL("EXEC TR_GeneraTransSATDescarga 'acept', '20000101', '20991231', '" + client + "', 0, 0");
    c->execSQL("EXEC TR_GeneraTransSATBomTabla 'acept'");
    c->execSQL("EXEC TR_GeneraTransSATBom 'acept', '20000101', '20991231', '" + client + "'");
  }
  // ORDER BY 1 gives both engines the same row order.
  for (const char* table : {"tmp_ConsSATDescacept", "tmp_ConsSATBomacept"})
    expectSameRows(table, [&](Connection&) { return std::string("SELECT * FROM dbo.[") + table + "] ORDER BY 1"; });
}

}  // namespace
}  // namespace orva::db::test
