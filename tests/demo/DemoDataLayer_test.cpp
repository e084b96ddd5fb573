// The demo databases read through the data-access layer with the system's
// own statements, built by the screens' own builders (the session module's
// multi-database statement, the grids' filter statement): the schema's types
// map to the field types the screens expect, and the statements find the rows
// the screens show.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "demo/DemoData.h"
#include "demo/DemoFolder.h"
#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/db/DataAccess.h"
#include "server/TUniServerModule.h"
#include "session/TUniMainModule.h"
#include "support/TestSupport.h"
#include "views/DataViewGrid.h"
#include "views/TPartCatalogFrame.h"
#include "views/TfrmActivoFijo.h"
#include "views/TfrmEntradas.h"
#include "views/TfrmProductos.h"

namespace orva::demo {
namespace {
namespace fs = std::filesystem;
using db::FieldType;

// One demo folder, server module and session module serve the whole suite, so the screens' queries
// keep their state between tests and are closed before each load.
class DemoDataLayer : public ::testing::Test {
 protected:
  // Order: build the folder, point the module path at its library, install its settings, start the
  // server module, then create the session module on that server.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    DemoOptions o;
    o.folder = dir_->path() / "modulo";
    o.moduleLibrary = ORVA_MODULE_LIB;
    // A fixed date keeps the generated rows stable; every period below ends on it, such as the
    // entries from 2025-05-30 to 2025-06-30.
    o.today = "2025-06-30";
    std::ostringstream quiet;
    // Progress goes to a local stream that is dropped, keeping the test output short.
    o.progress = &quiet;
    createDemoFolder(o);
    base::setModulePath(o.folder / "orva.so");
    config::DeploymentSettings::setCurrent(config::DeploymentSettings::load(o.folder / "orva.ini"));
    server_ = new server::TUniServerModule();
    server_->UniGUIServerModuleBeforeInit();
    server_->UniGUIServerModuleCreate();
    module_ = new session::TUniMainModule(server_);
    module_->UniGUIMainModuleCreate();
  }
  // The session module is destroyed before the server it was built with, and the folder is deleted
  // last.
  static void TearDownTestSuite() {
    module_->UniGUIMainModuleDestroy();
    delete module_;
    delete server_;
    delete dir_;
    module_ = nullptr;
    server_ = nullptr;
    dir_ = nullptr;
  }
  // Each test gets its own SQLite connection to the main database in the folder's db directory;
  // only the open-balances test uses it directly.
  void SetUp() override {
    connection_ = std::make_unique<db::Connection>(
        std::vector<std::string>{"DriverID=SQLite", "Server=" + (dir_->path() / "modulo" / "db").string(),
                                 std::string("Database=") + kMainDatabase});
    connection_->open();
  }
  // A screen's load: its statement over every company database, as the
  // session module joins them, with the grid's base condition and no filter.
  static void load(db::Query& query, const std::string& select, const std::string& perDatabase,
                   const std::string& baseCondition) {
    // Joins the screen's select with its per-database statement across the company databases, as
    // the session builds it.
    const std::string sql = module_->EnunciadoSQL(select, perDatabase, "N");
    // No filters and a lookup that maps every name to an empty string, so only the base condition
    // is added.
    views::FilterStatement f = views::DataViewGrid::filterStatement(
        sql, baseCondition, {}, [](const std::string&) { return std::string(); }, {}, {});
    // A failure here ends only load; the calling test goes on with the query as it stood.
    ASSERT_TRUE(f.params.empty());
    // The shared query may still be open from the session's creation or an earlier test, and the
    // new SQL is set only after closing it.
    query.close();
    query.setSQL(f.sql);
    query.open();
  }

  static test::TempDir* dir_;
  static server::TUniServerModule* server_;
  static session::TUniMainModule* module_;
  std::unique_ptr<db::Connection> connection_;
};
// Null until SetUpTestSuite fills them, and null again after teardown.
test::TempDir* DemoDataLayer::dir_ = nullptr;
server::TUniServerModule* DemoDataLayer::server_ = nullptr;
session::TUniMainModule* DemoDataLayer::module_ = nullptr;

TEST_F(DemoDataLayer, CompanyAndUsersReadWithTheirTypes) {
  // Exactly one company row; its start date must fall on the 1st and its SMTP port must read back
  // as an integer.
  db::Query& company = module_->qryCa_Empresa;  // opened by the session's creation
  ASSERT_EQ(company.recordCount(), 1);
  EXPECT_EQ(company.fieldByName("Cli_Razon").asString(), "Manufacturas Demo del Norte, S.A. de C.V.");
  EXPECT_FALSE(company.fieldByName("RFC").asString().empty());
  EXPECT_FALSE(company.fieldByName("IMMEX").asString().empty());
  EXPECT_EQ(company.fieldByName("Cli_FechaIniApartadoC").dataType(), FieldType::DateTime);
  EXPECT_EQ(company.fieldByName("Cli_FechaIniApartadoC").asDateTime().day, 1);
  EXPECT_EQ(company.fieldByName("Cli_SMTPPort").asInteger(), 2525);

  db::Query& users = module_->qryCa_UsuarioLogin;
  // Reopened so the read reflects the database now rather than any earlier position.
  users.close();
  users.open();
  // Six demo users exist and the query yields five; the inactive login "baja" is not found further
  // down.
  EXPECT_EQ(users.recordCount(), 5) << "seis usuarios, uno inactivo";
  EXPECT_EQ(users.fieldByName("Usu_DiferenciaAsigAut").dataType(), FieldType::Decimal);
  EXPECT_EQ(users.fieldByName("Usu_FechaPass").dataType(), FieldType::DateTime);
  EXPECT_TRUE(users.locate("Usu_Login", db::Value(std::string("AUDITOR"))));
  EXPECT_FALSE(users.fieldByName("Usu_SecretKey").asString().empty());
  EXPECT_FALSE(users.locate("Usu_Login", db::Value(std::string("baja"))));
}

TEST_F(DemoDataLayer, EntriesOfTheLastMonthOverBothPlants) {
  db::Query& entries = module_->qryEntradas;
  load(entries, views::TfrmEntradas::kSelect,
       views::TfrmEntradas::consulta(db::DateTime::fromDate(2025, 5, 30), db::DateTime::fromDate(2025, 6, 30)),
       views::TfrmEntradas::gridParams().baseCondition);
  EXPECT_GE(entries.recordCount(), 10);
  // None of these keys may appear either as the entry's key or as a rectification's new key.
  const std::set<std::string> excluded = {"AF", "M4", "A6", "H3", "F5", "BM", "BO", "I1", "A1", "G9",
                                          "C1", "F4", "A3", "CN", "P1", "D1", "K1", "CS", "TR", "CF"};
  bool rectification = false;
  std::set<std::string> keys;
  for (entries.first(); !entries.eof(); entries.next()) {
    const std::string key = entries.fieldByName("ClP_Clave").asString();
    keys.insert(key);
    EXPECT_FALSE(excluded.count(key)) << key;
    EXPECT_FALSE(excluded.count(entries.fieldByName("ClP_PedR1Nvo").asString())) << key;
    // Every complete declaration number is 16 characters long.
    EXPECT_EQ(entries.fieldByName("PedimentoCompl").asString().size(), 16u)
        << entries.fieldByName("PedimentoCompl").asString();
    // At least one R1 row must carry a non-empty new key.
    if (key == "R1") rectification = rectification || !entries.fieldByName("ClP_PedR1Nvo").asString().empty();
  }
  EXPECT_TRUE(rectification) << "una rectificación con su clave nueva";
  EXPECT_TRUE(keys.count("IN") && keys.count("V1") && keys.count("AV")) << "claves de entrada del periodo";
}

TEST_F(DemoDataLayer, ProductsWithClassificationAndCleanDescriptions) {
  db::Query& products = module_->qryCa_Productos;
  load(products, views::TPartCatalogFrame::kSelect,
       views::TPartCatalogFrame::consulta(true, views::TfrmProductos::kTipoParte),
       views::TPartCatalogFrame::kCondicionBase);
  EXPECT_GE(products.recordCount(), 80);
  int withNico = 0, eightDigits = 0;
  for (products.first(); !products.eof(); products.next()) {
    const std::string d = products.fieldByName("Par_DescripcionEsp").asString();
    // Descriptions must hold no comma, carriage return or line feed.
    EXPECT_EQ(d.find_first_of(",\r\n"), std::string::npos) << d;
    const std::string nico = products.fieldByName("Nico").asString();
    const std::string fraccion = products.fieldByName("Fra_Fraccion").asString();
    // Two kinds must each appear at least once: a two-character Nico, and an eight-character
    // fraction with no Nico.
    withNico += nico.size() == 2;
    eightDigits += fraccion.size() == 8 && nico.empty();
  }
  EXPECT_GE(withNico, 1);
  EXPECT_GE(eightDigits, 1);
}

TEST_F(DemoDataLayer, FixedAssetsOfFiveYearsInBothGrids) {
  // A five-year window ending on the folder's fixed date; every entry's payment date must lie
  // inside it.
  const db::DateTime inicio = db::DateTime::fromDate(2020, 6, 30), fin = db::DateTime::fromDate(2025, 6, 30);
  db::Query& entradas = module_->qryEntradasActivoFijo;
  load(entradas, views::TfrmActivoFijo::kSelect, views::TfrmActivoFijo::consulta(inicio, fin),
       views::TfrmActivoFijo::kCondicionBase);
  EXPECT_GE(entradas.recordCount(), 1);
  // Allowed keys differ between the entries grid and the exits grid below.
  const std::set<std::string> entryKeys = {"AF", "H3", "A6", "V1", "R1"};
  for (entradas.first(); !entradas.eof(); entradas.next()) {
    EXPECT_TRUE(entryKeys.count(entradas.fieldByName("ClP_Clave").asString()))
        << entradas.fieldByName("ClP_Clave").asString();
    EXPECT_GE(entradas.fieldByName("Pim_FechaPago").asDateTime(), inicio);
    EXPECT_LE(entradas.fieldByName("Pim_FechaPago").asDateTime(), fin);
  }
  db::Query& salidas = module_->qrySalidasActivoFijo;
  load(salidas, views::TfrmActivoFijo::kSelectSal, views::TfrmActivoFijo::consultaSal(inicio, fin),
       views::TfrmActivoFijo::kCondicionBase);
  EXPECT_GE(salidas.recordCount(), 1);
  const std::set<std::string> exitKeys = {"V1", "RT", "H1", "F5", "R1"};
  for (salidas.first(); !salidas.eof(); salidas.next())
    EXPECT_TRUE(exitKeys.count(salidas.fieldByName("ClP_Clave").asString()))
        << salidas.fieldByName("ClP_Clave").asString();
}

TEST_F(DemoDataLayer, OpenBalancesReportOfOnePlant) {
  // Written by hand against one plant database named in the SQL, bypassing the session's
  // multi-database statement.
  db::Query balances(connection_.get());
  // Psa_SaldoUMC scales the balance by UMC per unit and divides by the share of the quantity still
  // open: balance 50, CantidadUMC 300, Cantidad 100 and CantidadSaldo 50 give 50*3/(50/100) = 300.
  // A zero or NULL CantidadSaldo makes the divisor 1, giving 150, and a zero Cantidad makes the
  // ratio's denominator 1.
  balances.setSQL(
      "SELECT TOP 30000 Di_Pedimento.Adu_AduanaSecc + '-' + Di_Pedimento.AgP_Patente + '-' + Di_Pedimento.Pim_Folio "
      "AS NumeroPedimento, Di_PedimentoDet.Pid_CantidadUMC, Di_PedimentoSaldo.Psa_FechaVencimiento, "
      "(Di_PedimentoSaldo.Psa_Saldo * (Di_PedimentoDet.Pid_CantidadUMC / "
      "ISNULL(NULLIF(CAST(Di_PedimentoDet.Pid_Cantidad "
      "AS FLOAT), 0), 1))) / (ISNULL(NULLIF(CAST(Di_PedimentoDet.Pid_CantidadSaldo AS FLOAT), 0) / "
      "ISNULL(NULLIF(CAST(Di_PedimentoDet.Pid_Cantidad AS FLOAT), 0), 1), 1)) AS Psa_SaldoUMC "
      "FROM [ORVAP_PlantaNorte].dbo.Di_Pedimento "
      "LEFT OUTER JOIN [ORVAP_PlantaNorte].dbo.Di_PedimentoDet ON Di_Pedimento.Pim_Consecutivo = "
      "Di_PedimentoDet.Pim_Consecutivo "
      "LEFT OUTER JOIN [ORVAP_PlantaNorte].dbo.Di_PedimentoSaldo ON Di_PedimentoDet.Pid_Consecutivo = "
      "Di_PedimentoSaldo.Pid_Consecutivo "
      "WHERE (Di_PedimentoSaldo.Psa_Saldo > 0) AND Di_Pedimento.Pim_FechaPago >= :FechaIni "
      "AND Di_Pedimento.Pim_FechaPago <= :FechaFin AND Di_Pedimento.Pim_Estatus NOT IN ('R','D')");
  // Covers the demo history up to the fixed date.
  balances.paramByName("FechaIni").setAsDateTime(db::DateTime::fromDate(2020, 1, 1));
  balances.paramByName("FechaFin").setAsDateTime(db::DateTime::fromDate(2025, 6, 30));
  balances.open();
  EXPECT_GE(balances.recordCount(), 10);
  // The WHERE keeps only positive balances, and the conversion must keep each one above zero.
  for (balances.first(); !balances.eof(); balances.next())
    EXPECT_GT(balances.fieldByName("Psa_SaldoUMC").asDouble(), 0.0)
        << balances.fieldByName("NumeroPedimento").asString();
}

}  // namespace
}  // namespace orva::demo
