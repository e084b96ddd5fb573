// The four scratch-table procedures the module registers with the embedded engine on a small client
// database (the demo schema) whose answer was worked out by hand, and the
// discharges over a larger generated history against the rows they gave
// before the procedure became one pass (tests/app/data/discharges_expected.txt).
#include "app/StoredProcedures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "support/TestPaths.h"
#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

std::string readSchema(const char* name) {
  std::ifstream in(std::string(ORVA_SOURCE_DIR) + "/demo/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parts: 1 PT-1 (bill 10: MP-A 0.5, MP-B 2, SUB-1 1), 4 SUB-1 (bill 11: MP-A 3
// with conversion 2). Imports: balances 500 (MP-A, 10), 501 (MP-B, 5) entered
// 2023-12-01, 502 (MP-B, 20) entered 2024-01-05. Exports: 199 paid 2023-12-15
// (1 PT-1: takes 0.5 of 500 and 2 of 501), 200 paid 2024-01-10 (4 PT-1), 201
// paid 2024-01-31 17:00 (after a period ending that day).
const char* kFixture = R"(
INSERT INTO Ca_Parte (Par_Consecutivo, Par_NoParte, Par_Descripcion, Tim_Clave, Med_Clave) VALUES
 (1, 'PT-1', 'Arnés terminado', 'PT', 'PZA'), (2, 'MP-A', 'Cable, cobre', 'MP', 'KG'),
 (3, 'MP-B', 'Terminal', 'MP', 'PZA'), (4, 'SUB-1', 'Subensamble', 'SUB', 'PZA');
INSERT INTO Ca_Bom VALUES (10, 1, '2023-01-01 00:00:00', NULL, 'S', 'S'), (11, 4, '2023-01-01 00:00:00', NULL, 'S', 'S');
INSERT INTO Ca_BomDet VALUES (1, 10, 2, 0.5, 'KG', 1, 2.5, 1, NULL), (2, 10, 3, 2, 'PZA', 1, 0, 0, NULL),
 (3, 10, 4, 1, 'PZA', 1, 0, 0, NULL), (4, 11, 2, 3, 'KG', 2, 0, 0, 'MP-A-ALT');
INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, Pim_FechaEntrada, Pim_FechaPago)
 VALUES (100, '240', '3456', '3000100', 'A1', '2023-12-01 00:00:00', '2023-12-01 00:00:00'),
        (101, '240', '3456', '4000101', 'A1', '2024-01-05 00:00:00', '2024-01-05 00:00:00');
INSERT INTO Di_PedimentoDet (Pid_Consecutivo, Pim_Consecutivo, Par_Consecutivo, Pid_NoParte, Pid_Descripcion, Pid_Cantidad,
 Med_Clave, Pid_CantidadUMC, Med_Comercial, Pid_CantidadUMT, Med_Fraccion, Fra_Fraccion) VALUES
 (1000, 100, 2, 'MP-A', 'Cable', 10, 'KG', 10, 'KG', 10, 'KG', '7408110100'),
 (1001, 100, 3, 'MP-B', 'Terminal', 5, 'PZA', 5, 'PZA', 0.05, 'KG', '85369099'),
 (1002, 101, 3, 'MP-B', 'Terminal', 20, 'PZA', 20, 'PZA', 0.2, 'KG', '85369099');
INSERT INTO Di_PedimentoSaldo (Psa_Consecutivo, Pid_Consecutivo, Par_Consecutivo, Psa_CantidadOriginal, Psa_Saldo, Psa_FechaEntrada)
 VALUES (500, 1000, 2, 10, 7.5, '2023-12-01 00:00:00'), (501, 1001, 3, 5, 0, '2023-12-01 00:00:00'),
        (502, 1002, 3, 20, 15, '2024-01-05 00:00:00');
INSERT INTO De_Pedimento (Pex_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pex_Folio, ClP_Clave, Pex_FechaSalida, Pex_FechaPago)
 VALUES (199, '240', '3456', '3000199', 'V1', '2023-12-15 00:00:00', '2023-12-15 00:00:00'),
        (200, '240', '3456', '4000200', 'J1', '2024-01-11 00:00:00', '2024-01-10 00:00:00'),
        (201, '240', '3456', '4000201', 'J1', '2024-01-31 17:00:00', '2024-01-31 17:00:00');
INSERT INTO De_PedimentoDet (Ped_Consecutivo, Pex_Consecutivo, Par_Consecutivo, Ped_NoParte, Ped_Descripcion, Ped_Cantidad,
 Med_Clave, Ped_CantidadUMC, Med_Comercial, Fra_Fraccion) VALUES
 (1999, 199, 1, 'PT-1', 'Arnés', 1, 'PZA', 1, 'PZA', '85443001'),
 (2000, 200, 1, 'PT-1', 'Arnés', 4, 'PZA', 4, 'PZA', '85443001'),
 (2001, 201, 1, 'PT-1', 'Arnés', 1, 'PZA', 1, 'PZA', '85443001');
INSERT INTO De_Factura (Fex_Consecutivo, Fex_Folio, Fex_Fecha, ClP_Clave, Pex_Consecutivo, Fex_TipoExportacion) VALUES
 (300, 'F-300', '2024-01-10 00:00:00', 'J1', 200, 'Definitiva'), (301, 'F-301', '2024-01-31 17:00:00', 'J1', 201, 'Definitiva');
INSERT INTO De_FacturaDet (Fed_Consecutivo, Fex_Consecutivo, Par_Consecutivo, Fed_NoParte, Fed_Cantidad, Med_Clave) VALUES
 (3000, 300, 1, 'PT-1', 4, 'PZA'), (3001, 301, 1, 'PT-1', 1, 'PZA');
)";

class StoredProceduresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::registerStoredProcedures();
    folder_.create("ORVAP_main", readSchema("schema_main.sql"));
    folder_.create("ORVAP_Planta", readSchema("schema_client.sql") + kFixture);
    conn_ = folder_.connect();
  }
  void exec(const std::string& sql, const Params& p) { conn_->execSQL(sql, p); }

  DbFolder folder_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(StoredProceduresTest, DischargesPairExportsWithTheOldestBalances) {
  exec("EXEC TR_GeneraTransSATDescargaTabla :Login", {{"Login", "Vorn"}});
  Params fill{{"Login", "Vorn"},      {"Ini", "20240101"}, {"Fin", "20240131"},
              {"Bd", "ORVAP_Planta"}, {"N", 25000},        {"U", 1}};
  exec("EXEC TR_GeneraTransSATDescarga :Login, :Ini, :Fin, :Bd, :N, :U", fill);
  // A second database (here the same one again) numbers on from 4.
  exec("EXEC TR_GeneraTransSATDescarga :Login, :Ini, :Fin, :Bd, :N, :U", fill);
  Query q(conn_.get());
  q.setSQL(
      "SELECT CAST(Consecutivo AS BIGINT) AS RowNum, PedimentoImp, PedimentoExp, Psa_Consecutivo, CantUMCDescargada, "
      "FechaPagoExp FROM dbo.[tmp_ConsSATDescVorn] WITH (NOLOCK) WHERE Consecutivo BETWEEN :StartRow AND :EndRow "
      "ORDER BY Consecutivo");
  q.paramByName("StartRow") = 1;
  q.paramByName("EndRow") = 1000;
  q.open();
  std::vector<std::string> got;
  for (; !q.eof(); q.next())
    got.push_back(q.field(0).asString() + " " + q.field(1).asString() + " " + q.field(2).asString() + " " +
                  q.field(3).asString() + " " + q.field(4).asString() + " " + q.field(5).asString());
  std::vector<std::string> want = {"1 240-3456-3000100 240-3456-4000200 500 2 2024-01-10 00:00:00",
                                   "2 240-3456-3000100 240-3456-4000200 501 3 2024-01-10 00:00:00",
                                   "3 240-3456-4000101 240-3456-4000200 502 5 2024-01-10 00:00:00",
                                   "4 240-3456-3000100 240-3456-4000200 500 2 2024-01-10 00:00:00",
                                   "5 240-3456-3000100 240-3456-4000200 501 3 2024-01-10 00:00:00",
                                   "6 240-3456-4000101 240-3456-4000200 502 5 2024-01-10 00:00:00"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(q.fieldByName("CantUMCDescargada").dataType(), FieldType::Decimal);
  // The row count the view reads from the partition statistics.
  EXPECT_EQ(scalar(*conn_,
                   "SELECT SUM(p.rows) AS Cuenta FROM sys.partitions p WHERE p.object_id = OBJECT_ID(:T) AND "
                   "p.index_id < 2",
                   {{"T", "dbo.tmp_ConsSATDescVorn"}}),
            "6");
  // Preparing again leaves the table empty and numbering from 1.
  exec("EXEC TR_GeneraTransSATDescargaTabla :Login", {{"Login", "Vorn"}});
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM dbo.[tmp_ConsSATDescVorn]"), "0");
  exec("EXEC TR_GeneraTransSATDescarga :Login, :Ini, :Fin, :Bd, :N, :U", fill);
  EXPECT_EQ(scalar(*conn_, "SELECT MIN(Consecutivo) FROM dbo.[tmp_ConsSATDescVorn]"), "1");
}

TEST_F(StoredProceduresTest, MaterialsUsedExplodeBillsByLevel) {
  exec("EXEC TR_GeneraTransSATBomTabla :Login", {{"Login", "Vo]rn"}});  // a ']' in the login is still one name
  exec("EXEC TR_GeneraTransSATBom :Login, :Ini, :Fin, :Bd",
       {{"Login", "Vo]rn"}, {"Ini", "20240101"}, {"Fin", "20240131"}, {"Bd", "ORVAP_Planta"}});
  Query q(conn_.get());
  q.open(
      "SELECT Consecutivo, Fed_Consecutivo, FacturaExp, PedimentoExp, Nivel, Pid_NoParte, CantBaseBOM, "
      "CantBOMxCantExp, CantBOMxCantExpConvers, NoPartexDesviacion, FechaBom FROM dbo.[tmp_ConsSATBomVo]]rn] ORDER BY "
      "Consecutivo");
  std::vector<std::string> got;
  for (; !q.eof(); q.next()) {
    std::string line;
    for (int i = 0; i < q.fieldCount(); ++i) line += (i ? "|" : "") + q.field(i).asString();
    got.push_back(line);
  }
  std::vector<std::string> want = {"1|3000|F-300|240-3456-4000200|1|MP-A|0.5|2|2||2023-01-01 00:00:00",
                                   "2|3000|F-300|240-3456-4000200|1|MP-B|2|8|8||2023-01-01 00:00:00",
                                   "3|3000|F-300|240-3456-4000200|1|SUB-1|1|4|4||2023-01-01 00:00:00",
                                   "4|3000|F-300|240-3456-4000200|2|MP-A|3|12|24|MP-A-ALT|2023-01-01 00:00:00"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(q.fieldByName("CantBaseBOM").dataType(), FieldType::Double);
  EXPECT_EQ(q.fieldByName("FechaBom").dataType(), FieldType::DateTime);
}

TEST_F(StoredProceduresTest, FailingProcedureWritesNothing) {
  exec("EXEC TR_GeneraTransSATDescargaTabla :Login", {{"Login", "Vorn"}});
  // An absent database fails with the engine's message and leaves the table as it was.
  EXPECT_THROW(exec("EXEC TR_GeneraTransSATDescarga :Login, :Ini, :Fin, :Bd, 25000, 1",
                    {{"Login", "Vorn"}, {"Ini", "20240101"}, {"Fin", "20240131"}, {"Bd", "ORVAP_Ausente"}}),
               DbError);
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM dbo.[tmp_ConsSATDescVorn]"), "0");
  try {
    exec("EXEC TR_NoExiste :Login", {{"Login", "Vorn"}});
    FAIL();
  } catch (const DbError& e) {
    EXPECT_NE(e.engineMessage().find("Could not find stored procedure"), std::string::npos);
  }
}

// A history of eight months: finished parts with several bills (successive
// versions, an ended one, an inactive one, two starting the same day), a
// subassembly, materials without a bill, imports entering over the months
// (some cancelled), exports of finished parts and of bare materials (some
// cancelled, some rectified with their own payment date). Fixed pseudo-random
// numbers, so the same database every run.
std::string generatedHistory() {
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  auto day = [](int month, int d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d 00:00:00'", month > 12 ? 2024 : 2023, (month - 1) % 12 + 1, d);
    return std::string(buf);
  };
  std::ostringstream sql;
  // Parts 1-6 finished, 7 a subassembly, 8-20 materials.
  for (int p = 1; p <= 20; ++p)
    sql << "INSERT INTO Ca_Parte (Par_Consecutivo, Par_NoParte, Par_Descripcion, Tim_Clave, Med_Clave) VALUES (" << p
        << ", '"
        << (p <= 6   ? "PT-"
            : p == 7 ? "SUB-"
                     : "MP-")
        << p << "', 'Parte " << p << "', '"
        << (p <= 6   ? "PT"
            : p == 7 ? "SUB"
                     : "MP")
        << "', 'PZA');\n";
  int bom = 0, det = 0;
  auto bill = [&](int part, const std::string& start, const std::string& end, const char* active) {
    ++bom;
    sql << "INSERT INTO Ca_Bom VALUES (" << bom << ", " << part << ", " << start << ", " << end << ", 'S', " << active
        << ");\n";
    int n = 1 + static_cast<int>(next(3));
    for (int k = 0; k < n; ++k) {
      int comp = part == 1 && k == 0 ? 7 : 8 + static_cast<int>(next(13));
      std::string conv = next(4) == 0 ? "2" : "1";
      sql << "INSERT INTO Ca_BomDet VALUES (" << ++det << ", " << bom << ", " << comp << ", " << 1 + next(3) << "."
          << next(10) << ", 'PZA', " << conv << ", 0, 0, NULL);\n";
    }
  };
  for (int p = 1; p <= 6; ++p) {
    bill(p, day(6, 1), "NULL", "'S'");
    if (p % 2 == 0) bill(p, day(10, 15), "NULL", "'S'");  // a newer version from mid-October
    if (p == 3) bill(p, day(11, 1), day(11, 30), "'S'");  // in force for November only
    if (p == 4) bill(p, day(12, 1), "NULL", "'N'");       // inactive: never used
    if (p == 5) bill(p, day(10, 15), "NULL", "'S'"), bill(p, day(10, 15), "NULL", "'S'");  // same start: both
  }
  bill(7, day(6, 1), "NULL", "NULL");
  // Imports: months 6-13, six declarations a month, each with one to three
  // lines of materials (and now and then a finished part) and one balance each.
  int pim = 0, pid = 0;
  for (int m = 6; m <= 13; ++m)
    for (int k = 0; k < 6; ++k) {
      ++pim;
      std::string when = day(m, 1 + static_cast<int>(next(27)));
      sql << "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, "
             "Pim_FechaEntrada, Pim_FechaPago, Pim_Estatus) VALUES ("
          << pim << ", '240', '3456', '" << 3000000 + pim << "', 'A1', " << when << ", " << when << ", "
          << (next(15) == 0 ? "'R'" : "NULL") << ");\n";
      int lines = 1 + static_cast<int>(next(3));
      for (int l = 0; l < lines; ++l) {
        ++pid;
        int part = next(8) == 0 ? 1 + static_cast<int>(next(6)) : 8 + static_cast<int>(next(13));
        int qty = 20 + static_cast<int>(next(200));
        sql << "INSERT INTO Di_PedimentoDet (Pid_Consecutivo, Pim_Consecutivo, Par_Consecutivo, Pid_NoParte, "
               "Pid_Descripcion, Pid_Cantidad, Med_Clave, Pid_CantidadUMC, Med_Comercial, Pid_CantidadUMT, "
               "Med_Fraccion, Fra_Fraccion) VALUES ("
            << pid << ", " << pim << ", " << part << ", 'P" << part << "', 'Importada " << part << "', " << qty
            << ", 'PZA', " << qty * 3 << ", 'PZA', " << qty << ".5, 'KG', '8536" << part << "');\n";
        sql << "INSERT INTO Di_PedimentoSaldo (Psa_Consecutivo, Pid_Consecutivo, Par_Consecutivo, "
               "Psa_CantidadOriginal, Psa_Saldo, Psa_FechaEntrada) VALUES ("
            << 5000 + pid << ", " << pid << ", " << part << ", " << qty << ", " << qty << ", " << when << ");\n";
      }
    }
  // Exports: months 7-14, eight declarations a month.
  int pex = 0, ped = 0;
  for (int m = 7; m <= 14; ++m)
    for (int k = 0; k < 8; ++k) {
      ++pex;
      std::string when = day(m, 1 + static_cast<int>(next(27)));
      bool rectified = next(10) == 0;
      std::string r1 = day(m + 1 > 14 ? 14 : m + 1, 1 + static_cast<int>(next(27)));
      sql << "INSERT INTO De_Pedimento (Pex_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pex_Folio, ClP_Clave, "
             "Pex_FechaSalida, Pex_FechaPago, Pex_FechaPagoR1, Pex_Estatus) VALUES ("
          << pex << ", '240', '3456', '" << 4000000 + pex << "', '" << (rectified ? "R1" : "J1") << "', " << when
          << ", " << when << ", " << (rectified ? r1 : "NULL") << ", " << (next(12) == 0 ? "'D'" : "NULL") << ");\n";
      int lines = 1 + static_cast<int>(next(3));
      for (int l = 0; l < lines; ++l) {
        ++ped;
        int part = next(4) == 0 ? 8 + static_cast<int>(next(13)) : 1 + static_cast<int>(next(6));
        int qty = 1 + static_cast<int>(next(9));
        sql << "INSERT INTO De_PedimentoDet (Ped_Consecutivo, Pex_Consecutivo, Par_Consecutivo, Ped_NoParte, "
               "Ped_Descripcion, Ped_Cantidad, Med_Clave, Ped_CantidadUMC, Med_Comercial, Ped_CantidadUMT, "
               "Med_Fraccion, Fra_Fraccion) VALUES ("
            << ped << ", " << pex << ", " << part << ", 'E" << part << "', 'Exportada " << part << "', " << qty
            << ", 'PZA', " << qty << ", 'PZA', " << qty << ".25, 'KG', '8544" << part << "');\n";
      }
    }
  return sql.str();
}

// Fault guarded: the one-pass discharges (running balances per material, the
// bills indexed by part) must give exactly the rows of the replay of the whole
// history per export line that came before it, for periods at the start, in
// the middle and at the end of the history.
TEST(StoredProceduresHistory, DischargesMatchTheRowsOfTheReplay) {
  app::registerStoredProcedures();
  DbFolder folder;
  folder.create("ORVAP_main", readSchema("schema_main.sql"));
  folder.create("ORVAP_Planta", readSchema("schema_client.sql") + generatedHistory());
  auto conn = folder.connect();
  std::vector<std::string> got;
  for (auto [ini, fin] : {std::pair{"20230701", "20230831"}, {"20231101", "20231130"}, {"20240101", "20240229"}}) {
    conn->execSQL("EXEC TR_GeneraTransSATDescargaTabla 'Hist'");
    conn->execSQL("EXEC TR_GeneraTransSATDescarga 'Hist', :Ini, :Fin, 'ORVAP_Planta', 0, 0",
                  {{"Ini", ini}, {"Fin", fin}});
    Query q(conn.get());
    q.open("SELECT * FROM dbo.[tmp_ConsSATDescHist] ORDER BY Consecutivo");
    got.push_back(std::string("periodo ") + ini + "-" + fin);
    for (; !q.eof(); q.next()) {
      std::string line;
      for (int i = 0; i < q.fieldCount(); ++i) line += (i ? "|" : "") + q.field(i).asString();
      got.push_back(line);
    }
  }
  std::ifstream in(std::string(ORVA_SOURCE_DIR) + "/tests/app/data/discharges_expected.txt");
  ASSERT_TRUE(in) << "tests/app/data/discharges_expected.txt";
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);) want.push_back(line);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "row " << i;
}

}  // namespace
}  // namespace orva::db::test
