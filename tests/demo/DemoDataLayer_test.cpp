// The demo databases read through the data-access layer with the system's
// own T-SQL statements: the schema's types map to the field types the screens
// expect, and the statements find the rows the screens show.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "demo/DemoData.h"
#include "platform/db/DataAccess.h"
#include "support/TestSupport.h"

namespace orva::demo {
namespace {
namespace fs = std::filesystem;
using db::FieldType;

class DemoDataLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    DemoDataOptions o;
    o.folder = dir_->path();
    o.today = "2025-06-30";
    generateDemoDatabases(o, deriveDemoSecrets(1));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    connection_ = std::make_unique<db::Connection>(std::vector<std::string>{
        "DriverID=SQLite", "Server=" + dir_->path().string(), std::string("Database=") + kMainDatabase});
    connection_->open();
  }
  // Each plant's copy of a one-database statement, joined as the multi-database
  // statement builder joins them.
  static std::string overPlants(const std::string& select, const std::string& perDatabase) {
    std::string joined;
    for (const std::string& plant : kPlantDatabases) {
      std::string part = perDatabase;
      for (size_t at = part.find("@NOMBREBD"); at != std::string::npos; at = part.find("@NOMBREBD", at))
        part.replace(at, 9, "[" + plant + "]");
      joined += (joined.empty() ? "" : " UNION ALL \r\n") + part + "\r\n";
    }
    return select + " FROM (" + joined + ") AS Tabla ";
  }

  static test::TempDir* dir_;
  std::unique_ptr<db::Connection> connection_;
};
test::TempDir* DemoDataLayer::dir_ = nullptr;

TEST_F(DemoDataLayer, CompanyAndUsersReadWithTheirTypes) {
  db::Query company(connection_.get());
  company.open(
      "SELECT TOP (1) Ca_Cliente.Cli_Consecutivo, Ca_Cliente.Cli_Corto, Ca_Cliente.Cli_Razon, "
      "Ca_Cliente.Cli_TipoEmpresa, RFC.ClP_Valor AS RFC, IMMEX.ClP_Valor AS IMMEX, Ca_ClienteTransmision.Cli_Email, "
      "Ca_ClienteTransmision.Cli_SMTPPort, Ca_Cliente.Cli_MultiFactAutWEB, Ca_Cliente.Cli_FechaIniApartadoC "
      "FROM Ca_Cliente "
      "LEFT JOIN Ca_ClientePermiso AS RFC ON Ca_Cliente.Cli_Consecutivo = RFC.Cli_Consecutivo AND RFC.ReP_Clave = "
      "'RFC' "
      "LEFT JOIN Ca_ClientePermiso AS IMMEX ON Ca_Cliente.Cli_Consecutivo = IMMEX.Cli_Consecutivo AND "
      "IMMEX.ReP_Clave = 'IMMEX' "
      "LEFT JOIN Ca_ClienteTransmision ON Ca_Cliente.Cli_Consecutivo = Ca_ClienteTransmision.Cli_Consecutivo "
      "WHERE Ca_Cliente.Cli_EsEmpresa = 'S'");
  ASSERT_EQ(company.recordCount(), 1);
  EXPECT_EQ(company.fieldByName("Cli_Razon").asString(), "Manufacturas Demo del Norte, S.A. de C.V.");
  EXPECT_FALSE(company.fieldByName("RFC").asString().empty());
  EXPECT_FALSE(company.fieldByName("IMMEX").asString().empty());
  EXPECT_EQ(company.fieldByName("Cli_FechaIniApartadoC").dataType(), FieldType::DateTime);
  EXPECT_EQ(company.fieldByName("Cli_FechaIniApartadoC").asDateTime().day, 1);
  EXPECT_EQ(company.fieldByName("Cli_SMTPPort").asInteger(), 2525);

  db::Query users(connection_.get());
  users.open(
      "SELECT u.Usu_Consecutivo, u.Usu_Login, u.Usu_Password, u.Usu_FechaPass, u.Usu_DiferenciaAsigAut, "
      "u.Usu_AvisoEntradaWEB, u.Usu_SecretKey FROM Ca_Usuario u WHERE ISNULL(Usu_Activo,'S') = 'S'");
  EXPECT_EQ(users.recordCount(), 5) << "seis usuarios, uno inactivo";
  EXPECT_EQ(users.fieldByName("Usu_DiferenciaAsigAut").dataType(), FieldType::Decimal);
  EXPECT_EQ(users.fieldByName("Usu_FechaPass").dataType(), FieldType::DateTime);
  EXPECT_TRUE(users.locate("Usu_Login", db::Value(std::string("AUDITOR"))));
  EXPECT_FALSE(users.fieldByName("Usu_SecretKey").asString().empty());
  EXPECT_FALSE(users.locate("Usu_Login", db::Value(std::string("baja"))));
}

TEST_F(DemoDataLayer, EntriesOfTheLastMonthOverBothPlants) {
  const std::string perDatabase =
      "SELECT Di_Pedimento.Adu_AduanaSecc+'-'+Di_Pedimento.AgP_Patente+'-'+Di_Pedimento.Pim_Folio AS PedimentoCompl, "
      "ClP_Clave, Pim_Consecutivo, CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END AS "
      "Pim_FechaPago, Pim_FechaEntrada, CASE WHEN ClP_Clave = 'R1' THEN ClP_PedR1Nvo ELSE '' END AS ClP_PedR1Nvo "
      "FROM @NOMBREBD.dbo.Di_Pedimento WHERE Pim_Estatus NOT IN ('R','D') AND ISNULL(Pim_Equipo,'N') <> 'S' "
      "AND ClP_Clave NOT IN ('AF', 'M4', 'A6', 'H3', 'F5', 'BM', 'BO') "
      "AND ISNULL(ClP_PedR1Nvo,'') NOT IN ('AF', 'M4', 'A6', 'H3', 'F5', 'BM', 'BO') "
      "AND ClP_Clave NOT IN ('I1', 'A1', 'G9', 'C1', 'F4', 'A3', 'CN', 'P1', 'D1', 'K1', 'CS', 'TR', 'CF') "
      "AND ISNULL(ClP_PedR1Nvo,'') NOT IN ('I1', 'A1', 'G9', 'C1', 'F4', 'A3', 'CN', 'P1', 'D1', 'K1', 'CS', 'TR', "
      "'CF') AND (CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END) >= '20250530' "
      "AND (CASE WHEN ClP_Clave = 'R1' THEN Pim_FechaPagoR1 ELSE Pim_FechaPago END) <= '20250630'";
  db::Query entries(connection_.get());
  entries.open(overPlants("SELECT  PedimentoCompl, ClP_Clave, Pim_Consecutivo, Pim_FechaPago, Pim_FechaEntrada, "
                          "ClP_PedR1Nvo ",
                          perDatabase) +
               " WHERE Pim_Consecutivo > 0");
  EXPECT_GE(entries.recordCount(), 10);
  const std::set<std::string> excluded = {"AF", "M4", "A6", "H3", "F5", "BM", "BO", "I1", "A1", "G9",
                                          "C1", "F4", "A3", "CN", "P1", "D1", "K1", "CS", "TR", "CF"};
  bool rectification = false;
  std::set<std::string> keys;
  for (entries.first(); !entries.eof(); entries.next()) {
    const std::string key = entries.fieldByName("ClP_Clave").asString();
    keys.insert(key);
    EXPECT_FALSE(excluded.count(key)) << key;
    EXPECT_FALSE(excluded.count(entries.fieldByName("ClP_PedR1Nvo").asString())) << key;
    EXPECT_EQ(entries.fieldByName("PedimentoCompl").asString().size(), 16u)
        << entries.fieldByName("PedimentoCompl").asString();
    if (key == "R1") rectification = rectification || !entries.fieldByName("ClP_PedR1Nvo").asString().empty();
  }
  EXPECT_TRUE(rectification) << "una rectificación con su clave nueva";
  EXPECT_TRUE(keys.count("IN") && keys.count("V1") && keys.count("AV")) << "claves de entrada del periodo";
}

TEST_F(DemoDataLayer, ProductsWithClassificationAndCleanDescriptions) {
  const std::string perDatabase =
      "SELECT Par_Consecutivo, Par_NoParte, Tim_Clave, "
      "REPLACE(REPLACE(REPLACE(Par_DescripcionEsp, ',', ''), CHAR(13), ''), CHAR(10), '') AS Par_DescripcionEsp, "
      "Fra_Fraccion, Nico, UMT FROM @NOMBREBD.dbo.Ca_Parte LEFT OUTER JOIN (SELECT LEFT(Ca_ParteFraccion.Fra_Fraccion, "
      "8) AS Fra_Fraccion, CASE WHEN LEN(Ca_ParteFraccion.Fra_Fraccion) = 10 THEN RIGHT(Ca_ParteFraccion.Fra_Fraccion, "
      "2) ELSE '' END AS Nico, Ca_ParteFraccion.Par_Consecutivo AS Par_ConsecutivoF, Ca_FArancelaria.Med_Clave AS UMT "
      "FROM @NOMBREBD.dbo.Ca_ParteFraccion INNER JOIN @NOMBREBD.dbo.Ca_FArancelaria ON Ca_ParteFraccion.Fra_Fraccion "
      "= Ca_FArancelaria.Fra_Fraccion AND Ca_ParteFraccion.Pai_Clave = Ca_FArancelaria.Pai_Clave WHERE "
      "Ca_ParteFraccion.Pai_Clave = 'MEX' AND Ca_ParteFraccion.Tfr_Clave = 'No Aplica') AS Fraccion ON "
      "Ca_Parte.Par_Consecutivo = Fraccion.Par_ConsecutivoF WHERE  ISNULL(Par_Activo,'N') = 'S' AND "
      "(Ca_Parte.Tim_Clave IN ('PT', 'SUB')) ";
  db::Query products(connection_.get());
  products.open(overPlants("SELECT Par_Consecutivo, Par_NoParte, Tim_Clave, Par_DescripcionEsp, Fra_Fraccion, Nico, "
                           "UMT ",
                           perDatabase) +
                " WHERE Par_Consecutivo <> 0");
  EXPECT_GE(products.recordCount(), 80);
  int withNico = 0, eightDigits = 0;
  for (products.first(); !products.eof(); products.next()) {
    const std::string d = products.fieldByName("Par_DescripcionEsp").asString();
    EXPECT_EQ(d.find_first_of(",\r\n"), std::string::npos) << d;
    const std::string nico = products.fieldByName("Nico").asString();
    const std::string fraccion = products.fieldByName("Fra_Fraccion").asString();
    withNico += nico.size() == 2;
    eightDigits += fraccion.size() == 8 && nico.empty();
  }
  EXPECT_GE(withNico, 1);
  EXPECT_GE(eightDigits, 1);
}

TEST_F(DemoDataLayer, OpenBalancesReportOfOnePlant) {
  db::Query balances(connection_.get());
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
  balances.paramByName("FechaIni").setAsDateTime(db::DateTime::fromDate(2020, 1, 1));
  balances.paramByName("FechaFin").setAsDateTime(db::DateTime::fromDate(2025, 6, 30));
  balances.open();
  EXPECT_GE(balances.recordCount(), 10);
  for (balances.first(); !balances.eof(); balances.next())
    EXPECT_GT(balances.fieldByName("Psa_SaldoUMC").asDouble(), 0.0)
        << balances.fieldByName("NumeroPedimento").asString();
}

}  // namespace
}  // namespace orva::demo
