// The period reports' statements run through the data layer over two client
// databases; every expected row was worked out by hand from the fixture.
#include "reports/PeriodStatements.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/db/DbFixture.h"

namespace orva::reports {
namespace {

// Creates every table that the period statements read; the same schema goes into both plant
// databases, each followed by its own rows.
const char* kClientSchema = R"(
CREATE TABLE Di_Pedimento (Pim_Consecutivo INTEGER PRIMARY KEY, Adu_AduanaSecc VARCHAR(3), AgP_Patente VARCHAR(4),
  Pim_Folio VARCHAR(7), ClP_Clave VARCHAR(3), Reg_Clave VARCHAR(3), Pim_FechaPago DATETIME, Pim_FechaEntrada DATETIME,
  Pim_Estatus CHAR(1), Pim_Equipo CHAR(1), ClP_PedR1Nvo VARCHAR(3));
CREATE TABLE Di_PedimentoDet (Pid_Consecutivo INTEGER PRIMARY KEY, Pim_Consecutivo INTEGER, Pid_Secuencia INTEGER,
  Med_Fraccion VARCHAR(3), Pid_CantidadUMT DECIMAL(18,5), Pid_CantidadUMC DECIMAL(18,5), Med_Comercial VARCHAR(3),
  Pid_NoParte VARCHAR(20), Pid_Descripcion VARCHAR(100), Fra_Fraccion VARCHAR(10), FIm_Folio VARCHAR(10),
  Pid_Cantidad DECIMAL(18,5), Pid_CantidadSaldo DECIMAL(18,5));
CREATE TABLE Di_PedimentoSaldo (Psa_Consecutivo INTEGER PRIMARY KEY, Pid_Consecutivo INTEGER, Psa_Saldo DECIMAL(18,5),
  Psa_FechaEntrada DATETIME, Psa_FechaVencimiento DATETIME);
CREATE TABLE De_Pedimento (Pex_Consecutivo INTEGER PRIMARY KEY, Adu_AduanaSecc VARCHAR(3), AgP_Patente VARCHAR(4),
  Pex_Folio VARCHAR(7), ClP_Clave VARCHAR(3), Reg_Clave VARCHAR(3), Pex_FechaPago DATETIME, Pex_FechaSalida DATETIME,
  Pex_Estatus CHAR(1), Pex_Equipo CHAR(1), ClP_PedR1Nvo VARCHAR(3));
CREATE TABLE De_PedimentoDet (Ped_Consecutivo INTEGER PRIMARY KEY, Pex_Consecutivo INTEGER, Ped_Secuencia INTEGER,
  Med_Fraccion VARCHAR(3), Ped_CantidadUMT DECIMAL(18,5), Ped_CantidadUMC DECIMAL(18,5), Med_Comercial VARCHAR(3),
  Ped_NoParte VARCHAR(20), Ped_Descripcion VARCHAR(100), Fra_Fraccion VARCHAR(10));
CREATE TABLE De_PedimentoContrib (Pet_Consecutivo INTEGER PRIMARY KEY, Pex_Consecutivo INTEGER,
  Con_ClaveAbrevia VARCHAR(10), Pet_PagoTotMN DECIMAL(18,2));
CREATE TABLE De_Factura (Fex_Consecutivo INTEGER PRIMARY KEY, Fex_Folio VARCHAR(20), Adu_AduanaSecc VARCHAR(3),
  AgP_Patente VARCHAR(4), ClP_Clave VARCHAR(3), Fex_Fecha DATETIME);
CREATE TABLE De_FacturaDet (Fed_Consecutivo INTEGER PRIMARY KEY, Fex_Consecutivo INTEGER, Med_ExpMX VARCHAR(3),
  Fed_Cantidad DECIMAL(18,5), Fed_FactConvMx DECIMAL(18,5), Fed_FactConvCom DECIMAL(18,5), Fed_NoParte VARCHAR(20),
  Fed_DescripcionEsp VARCHAR(100), Med_Comercial VARCHAR(3), Fed_SecuenciaFact INTEGER, Fra_ExpMX VARCHAR(10));
)";

// Plant A: one countable import with two lines and every kind that is left
// out; an import with key F4 (an exit); exports; a CTM invoice.
const char* kPlantA = R"(
INSERT INTO Di_Pedimento VALUES
  (1, '240', '3456', '4000001', 'IN', 'ITE', '2024-03-05 00:00:00', '2024-03-04 00:00:00', 'P', NULL, NULL),
  (2, '240', '3456', '4000002', 'A1', 'IMD', '2024-03-06 00:00:00', NULL, 'P', NULL, NULL),
  (3, '240', '3456', '4000003', 'IN', 'ITE', '2024-03-07 00:00:00', NULL, 'R', NULL, NULL),
  (4, '240', '3456', '4000004', 'IN', 'ITE', '2024-03-08 00:00:00', NULL, 'P', 'S', NULL),
  (5, '240', '3456', '4000005', 'IN', 'ITE', '2024-03-09 00:00:00', NULL, 'P', 'N', 'AF'),
  (6, '240', '3456', '4000006', 'IN', 'ITE', '2024-04-02 00:00:00', NULL, 'P', NULL, NULL),
  (7, '240', '3456', '4000007', 'F4', 'ITE', '2024-03-10 00:00:00', '2024-03-10 00:00:00', 'P', NULL, NULL);
INSERT INTO Di_PedimentoDet VALUES
  (11, 1, 1, 'KG', 100, 200, 'PZA', 'PA-1', 'Tornillo', '73181599', 'F1', 100, 100),
  (12, 1, 2, 'KG', 10, 20, 'PZA', 'PA-2', 'Tuerca', '73181699', 'F1', 20, 10),
  (21, 2, 1, 'KG', 1, 1, 'PZA', 'PA-9', 'Otro', '1', 'F', 1, 1),
  (31, 3, 1, 'KG', 1, 1, 'PZA', 'PA-9', 'Otro', '1', 'F', 1, 1),
  (41, 4, 1, 'KG', 1, 1, 'PZA', 'PA-9', 'Otro', '1', 'F', 1, 1),
  (51, 5, 1, 'KG', 1, 1, 'PZA', 'PA-9', 'Otro', '1', 'F', 1, 1),
  (61, 6, 1, 'KG', 1, 1, 'PZA', 'PA-9', 'Otro', '1', 'F', 1, 1),
  (71, 7, 1, 'KG', 5, 5, 'PZA', 'PA-7', 'Retorno', '73181599', 'F', 5, 5);
INSERT INTO Di_PedimentoSaldo VALUES
  (1, 11, 50, '2024-03-04 00:00:00', '2099-01-01 00:00:00'),
  (2, 12, 4, '2024-03-04 00:00:00', '2020-01-01 00:00:00'),
  (3, 21, 1, '2024-03-04 00:00:00', '2099-01-01 00:00:00');
INSERT INTO De_Pedimento VALUES
  (1, '240', '3456', '5000001', 'RT', 'RT', '2024-03-12 00:00:00', '2024-03-12 00:00:00', 'P', NULL, NULL),
  (2, '240', '3456', '5000002', 'RT', 'RT', '2024-03-13 00:00:00', NULL, 'D', NULL, NULL),
  (3, '240', '3456', '5000003', 'RT', 'RT', '2024-03-14 00:00:00', NULL, 'P', NULL, 'BM');
INSERT INTO De_PedimentoDet VALUES
  (1, 1, 1, 'KG', 3, 6, 'PZA', 'PT-1', 'Arnés', '85443099'),
  (2, 2, 1, 'KG', 1, 1, 'PZA', 'PT-9', 'Otro', '1'),
  (3, 3, 1, 'KG', 1, 1, 'PZA', 'PT-9', 'Otro', '1');
INSERT INTO De_PedimentoContrib VALUES (1, 1, 'DTA', 408.00), (2, 1, 'IVA/PRV', 5.00), (3, 1, 'IGI', 12.50),
  (4, 2, 'DTA', 1.00);
INSERT INTO De_Factura VALUES (1, 'CTM-77', '240', '3456', 'CS', '2024-03-11 00:00:00'),
  (2, 'FAC-78', '240', '3456', 'F1', '2024-03-11 00:00:00');
INSERT INTO De_FacturaDet VALUES (1, 1, 'KG', 4, 0.5, 2, 'PT-2', 'Arnés corto', 'PZA', 1, '85443099'),
  (2, 2, 'KG', 1, 1, 1, 'PT-3', 'Otro', 'PZA', 1, '1');
)";

// Plant B: one countable import (not considered for balances); a cancelled
// export that shares plant A's first export number, with its own tax.
const char* kPlantB = R"(
INSERT INTO Di_Pedimento VALUES
  (8, '800', '9999', '4000008', 'IN', 'ITE', '2024-03-20 00:00:00', NULL, 'P', NULL, NULL);
INSERT INTO Di_PedimentoDet VALUES (81, 8, 1, 'KG', 7, 7, 'PZA', 'PB-1', 'Placa', '72085199', 'F', 7, 7);
INSERT INTO Di_PedimentoSaldo VALUES (8, 81, 7, '2024-03-20 00:00:00', '2099-01-01 00:00:00');
INSERT INTO De_Pedimento VALUES
  (1, '800', '9999', '5000009', 'RT', 'RT', '2024-03-12 00:00:00', NULL, 'D', NULL, NULL);
INSERT INTO De_PedimentoContrib VALUES (1, 1, 'DTA', 999.00);
)";

// Builds three embedded databases in one folder: ORVAP_main with a placeholder table, and ORVAP_A
// and ORVAP_B with the schema and each plant's rows, all reached through one connection kept for
// the whole suite.
class PeriodStatementsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new db::test::DbFolder();
    folder_->create("ORVAP_main", "CREATE TABLE T (x INT);");
    folder_->create("ORVAP_A", std::string(kClientSchema) + kPlantA);
    folder_->create("ORVAP_B", std::string(kClientSchema) + kPlantB);
    // The connection leaves its unique_ptr so it can live in a static; TearDownTestSuite deletes
    // it before the folder it connects into.
    conn_ = folder_->connect().release();
  }
  static void TearDownTestSuite() {
    delete conn_;
    delete folder_;
  }

  // The session's assembly over plants A and B (only A counts for balances).
  std::string assemble(const std::string& select, const std::string& perDatabase, const std::string& balance) {
    // balanceFlags_ records the flag of each assembly; every test gets a new fixture, so one
    // statement leaves just "N" or "S" there.
    balanceFlags_ += balance;
    // Plant A is always read, and plant B is added as a UNION ALL part only when the flag is "N",
    // so with "S" its import with a balance of 7 never shows; for example, a select of "SELECT *"
    // with "N" gives SELECT * FROM (A's part UNION ALL B's part) AS Tabla.
    std::string joined = text::replaceAll(perDatabase, "@NOMBREBD", "[ORVAP_A]");
    if (balance == "N") joined += " UNION ALL " + text::replaceAll(perDatabase, "@NOMBREBD", "[ORVAP_B]");
    return select + " FROM (" + joined + ") AS Tabla ";
  }

  // The rows of that report's dataset, one text per row with the columns asked.
  std::vector<std::string> rows(const std::string& report, const std::string& dataset,
                                const PeriodStatementOptions& options, const std::vector<std::string>& columns,
                                const db::Params& extra = {}) {
    // periodStatement gives the SQL for that report and dataset, calling assemble to join the
    // per-database part.
    const std::string sql = periodStatement(
        report, dataset, options,
        [this](const std::string& s, const std::string& q, const std::string& e) { return assemble(s, q, e); });
    db::Query q(conn_);
    q.setSQL(sql);
    // The period is fixed to March 2024, which holds every fixture row except import 6, paid on
    // April 2; a parameter from extra is applied last and so wins over the dates.
    for (db::Param& p : q.params()) {
      if (text::iequals(p.name(), "FechaIni")) p = db::Value(db::DateTime::fromDate(2024, 3, 1));
      if (text::iequals(p.name(), "FechaFin")) p = db::Value(db::DateTime::fromDate(2024, 3, 31));
      if (const db::Param* given = extra.find(p.name())) p = given->value();
    }
    q.open();
    std::vector<std::string> out;
    // Each row becomes one text with the requested columns joined by "|", such as
    // "240-3456-4000001|PA-1|200".
    for (; !q.eof(); q.next()) {
      std::string line;
      // Decimals read from a union lose their column's scale on the embedded
      // engine: quantities are compared without trailing zeros.
      for (const std::string& c : columns) {
        const db::Value v = q.fieldByName(c).value();
        // A decimal such as 200.00000 prints as 200 through toPlainString; any other kind prints
        // through asString.
        line += (line.empty() ? "" : "|") +
                (v.kind() == db::Value::Kind::Decimal ? v.decimal().toPlainString() : q.fieldByName(c).asString());
      }
      out.push_back(line);
    }
    return out;
  }

  static db::test::DbFolder* folder_;
  static db::Connection* conn_;
  std::string balanceFlags_;
};
db::test::DbFolder* PeriodStatementsTest::folder_ = nullptr;
db::Connection* PeriodStatementsTest::conn_ = nullptr;

// Of plant A only import 1 remains: 2 has key A1, 3 has status R, 4 has Pim_Equipo 'S', 5 has
// ClP_PedR1Nvo 'AF', 6 is paid in April and 7 has key F4; plant B's import 8 joins because entries
// assemble with flag "N".
TEST_F(PeriodStatementsTest, EntriesLeaveOutCancelledEquipmentAndListedKeys) {
  std::vector<std::string> all =
      rows("RepEntradasTempxPeriodo.fr3", "Command", {}, {"NumeroPedimento", "Pid_NoParte", "Pid_CantidadUMC"});
  // Only the first two rows are sorted, so the check still requires plant A's declaration to come
  // before plant B's.
  std::sort(all.begin(), all.begin() + std::min<std::size_t>(2, all.size()));  // two lines of one declaration
  EXPECT_EQ(all, (std::vector<std::string>{"240-3456-4000001|PA-1|200", "240-3456-4000001|PA-2|20",
                                           "800-9999-4000008|PB-1|7"}));
  // Entries make exactly one assembly, and it uses flag "N".
  EXPECT_EQ(balanceFlags_, "N");
  // TOP limits each database's part: one row from each plant.
  PeriodStatementOptions one;
  one.top = 1;
  // With top 1, each database part yields one row, one from A and one from B, so the union has
  // two.
  EXPECT_EQ(rows("RepEntradasTempxPeriodo.fr3", "Command", one, {"NumeroPedimento"}).size(), 2u);
}

// Balance 3, on a line of the A1 import, never appears, so the listed keys are left out of
// balances too.
TEST_F(PeriodStatementsTest, BalancesInBothUnitsOnlyFromBalancePlantsAndExpiryWhenAsked) {
  const std::vector<std::string> columns{"NumeroPedimento", "Pid_NoParte", "Psa_SaldoUMC", "Psa_SaldoUMT"};
  // Line 11: 50 of 100 -> 100 UMC, 50 UMT; line 12: 4 of a balance quantity
  // 10 over 20 -> 4 * (20/20) / (10/20) = 8 UMC, 4 * (10/20) / 0.5 = 4 UMT.
  // Both lines belong to one declaration and date: their order is open.
  std::vector<std::string> all = rows("RepSaldoImpTempxPeriodo.fr3", "Command", {}, columns);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"240-3456-4000001|PA-1|100|50", "240-3456-4000001|PA-2|8|4"}));
  // Balances assemble with "S", so plant B's import 8 and its balance of 7 stay out.
  EXPECT_EQ(balanceFlags_, "S");
  PeriodStatementOptions unexpired;
  unexpired.onlyUnexpired = true;
  EXPECT_EQ(rows("RepSaldoImpTempxPeriodo.fr3", "Command", unexpired, columns),
            (std::vector<std::string>{"240-3456-4000001|PA-1|100|50"}));
}

// From plant A come import 7 with key F4 and export 1; export 2 has status D, export 3 has
// ClP_PedR1Nvo 'BM', plant B's only export has status D, and none of these is listed. The expected
// rows are in date order: March 10, 11 and 12.
TEST_F(PeriodStatementsTest, ExitsTakeExportsImportsF4AndCtmInvoicesOnlyWithTheFlag) {
  const std::vector<std::string> columns{"NumeroPedimento", "ClP_Clave", "Ped_NoParte", "Ped_CantidadUMC"};
  const std::vector<std::string> without{"240-3456-4000007|F4|PA-7|5", "240-3456-5000001|RT|PT-1|6"};
  EXPECT_EQ(rows("RepSalidasTempxPeriodo.fr3", "Command", {}, columns), without);
  PeriodStatementOptions ctm;
  // With includeCtm, the CS invoice CTM-77 joins under its folio and is shown with key CTM, while
  // FAC-78 with key F1 stays out; its quantity 8 comes from Fed_Cantidad 4 and the line's
  // conversion factors 0.5 and 2.
  ctm.includeCtm = true;
  EXPECT_EQ(rows("RepSalidasTempxPeriodo.fr3", "Command", ctm, columns),
            (std::vector<std::string>{without[0], "CTM-77|CTM|PT-2|8", without[1]}));
}

// Regression: Pex_Consecutivo alone is shared by declarations of different
// plants (and by the CTM invoices and imports in the exits report), so the
// taxes of another declaration printed under this one.
TEST_F(PeriodStatementsTest, ExitTaxesOfOneDeclarationWithoutProvisionalVat) {
  // Each case binds the master row's Pex_Consecutivo and NumeroPedimento as the Contribuciones
  // link. In the first case, B's DTA 999 shares consecutive 1 but not the number and stays out,
  // A's IVA/PRV 5 is dropped, and A's DTA 1 belongs to export 2 and never shows.
  const struct {
    db::Params link;
    std::vector<std::string> taxes;
  } cases[] = {
      {{{"Pex_Consecutivo", 1}, {"NumeroPedimento", "240-3456-5000001"}}, {"DTA|408", "IGI|12.5"}},
      {{{"Pex_Consecutivo", 1}, {"NumeroPedimento", "800-9999-5000009"}}, {"DTA|999"}},
      // The F4 import counted as an exit has no export taxes.
      {{{"Pex_Consecutivo", 7}, {"NumeroPedimento", "240-3456-4000007"}}, {}},
      // A template that links Pex_Consecutivo alone (the number stays NULL)
      // reads every plant's.
      {{{"Pex_Consecutivo", 1}, {"NumeroPedimento", db::Value()}}, {"DTA|408", "IGI|12.5", "DTA|999"}},
  };
  for (const auto& c : cases) {
    // IGI's 12.50 reads back as 12.5 once its trailing zero is dropped.
    std::vector<std::string> got =
        rows("RepSalidasTempxPeriodo.fr3", "Contribuciones", {}, {"Con_ClaveAbrevia", "Pet_PagoTotMN"}, c.link);
    // find succeeds for every case, since each one binds NumeroPedimento.
    const db::Param* number = c.link.find("NumeroPedimento");
    EXPECT_EQ(got, c.taxes) << number->value().toString();
  }
}

// periodStatement returns an empty text without calling assemble for every other pairing: the
// exits' Descargas, the entries' Contribuciones, an unknown report, and "command", which shows
// that dataset names are compared with their case.
TEST(PeriodStatements, OtherPairsHaveNoStatement) {
  // never fails the test if assemble is ever called.
  const AssembleFn never = [](const std::string&, const std::string&, const std::string&) -> std::string {
    ADD_FAILURE() << "assembled a statement";
    return "x";
  };
  for (const auto& [report, dataset] :
       std::vector<std::pair<std::string, std::string>>{{"RepSalidasTempxPeriodo.fr3", "Descargas"},
                                                        {"RepEntradasTempxPeriodo.fr3", "command"},
                                                        {"RepEntradasTempxPeriodo.fr3", "Contribuciones"},
                                                        {"Otro.fr3", "Command"}})
    EXPECT_EQ(periodStatement(report, dataset, {}, never), "") << report << " " << dataset;
}

}  // namespace
}  // namespace orva::reports
