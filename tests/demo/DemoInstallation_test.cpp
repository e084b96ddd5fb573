// The demo installation: the scrambled form of stored passwords, the seeded
// generator of the demo databases, and the demo module folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/DemoData.h"
#include "demo/DemoFolder.h"
#include "demo/DemoSchema.h"
#include "demo/PasswordScrambler.h"
#include "support/TestSupport.h"

namespace orva::demo {
namespace {
namespace fs = std::filesystem;

// Checks the demo installation from four sides: the reversible scrambling of stored passwords, the
// seeded generator of the demo databases, the builder of the demo module folder, and the schema
// scripts kept beside the sources. generate() fills DemoDataOptions and hands
// generateDemoDatabases the secrets derived from the same seed, so the tests can compare stored
// logins, passwords and API keys with deriveDemoSecrets. Db opens each produced file read-only and
// reduces a query to text rows, a count, a set of column names or a digest. The DemoData fixture
// generates once per suite, and its tests only read what that one call wrote. kToday is the demo's
// last day, and the literal dates in kPlantCases and the API-key check are fixed relative to it,
// so changing it means changing them too.
constexpr const char* kToday = "2025-06-30";

// The sign-in's unscrambling, written here from its definition so that the
// generator is checked against it rather than against itself.
std::string unscramble(const std::string& key, const std::string& scrambled) {
  // The key is read backwards and byte i/2 of the output uses key byte (i/2) mod key length; with
  // key "1234", k is "4321", so the first pair is combined with '4' and the fifth with '4' again.
  const std::string k(key.rbegin(), key.rend());
  std::string out;
  // Reads two hex digits per output byte; an empty string gives an empty result, and a trailing
  // single digit is ignored.
  for (size_t i = 0; i + 1 < scrambled.size(); i += 2) {
    // A pair that does not parse as two hex digits yields 32 before the key is applied, instead of
    // ending the loop.
    unsigned v = 32;
    try {
      size_t used = 0;
      v = static_cast<unsigned>(std::stoul(scrambled.substr(i, 2), &used, 16));
      // stoul can stop early, for example after one digit of "7G"; that pair is treated as
      // unparsable too.
      if (used != 2) v = 32;
    } catch (...) {
      v = 32;
    }
    // With an empty key the bytes pass through unchanged, matching scramblePassword("", "Az") ==
    // "417A"; otherwise, for example, pair "75" with key byte '4' (0x34) gives 0x41, 'A'.
    if (!k.empty()) v = (v & 0xFF) ^ static_cast<unsigned char>(k[(i / 2) % k.size()]);
    // Works byte by byte, so a multibyte UTF-8 character such as 'ñ' comes back as the same two
    // bytes.
    out.push_back(static_cast<char>(v));
  }
  return out;
}

// A read-only handle on one database file.
class Db {
 public:
  // Opening read-only means no test can alter the files that the DemoData fixture shares across
  // tests; a failed open is recorded as a non-fatal failure and the test goes on.
  explicit Db(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "no se abre " << file << ": " << sqlite3_errmsg(db_);
  }
  // sqlite3_close accepts a null handle, so a Db whose open never produced a handle still destroys
  // cleanly.
  ~Db() { sqlite3_close(db_); }

  // Every row of a statement, each value as text ("<NULL>" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) const {
    // Stays empty when the statement does not prepare, so count() then reports 0 and value()
    // reports "".
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    // The length -1 tells SQLite to read the statement up to its terminating NUL.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << sql;
      return out;
    }
    // Collects rows until the first result that is not a row, which is normally SQLITE_DONE.
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        // NULL is detected by the column type and replaced by the "<NULL>" marker, so callers can
        // tell NULL from an empty string; sqlite3_column_text gives a null pointer for NULL
        // values.
        row.push_back(sqlite3_column_type(st, i) == SQLITE_NULL ? "<NULL>" : reinterpret_cast<const char*>(t));
      }
      out.push_back(std::move(row));
    }
    // Finalizing releases the statement before the rows are returned.
    sqlite3_finalize(st);
    return out;
  }
  // Takes the first column of the first row as an integer, for example "3" from COUNT(*) gives 3;
  // no row, no column or NULL (as from MAX over no rows) gives 0.
  long long count(const std::string& sql) const {
    auto r = rows(sql);
    return r.empty() || r[0].empty() || r[0][0] == "<NULL>" ? 0 : std::stoll(r[0][0]);
  }
  // Returns the first column of the first row as text, "" when the statement yields no rows.
  std::string value(const std::string& sql) const {
    auto r = rows(sql);
    return r.empty() ? "" : r[0][0];
  }
  std::set<std::string> columns(const std::string& table) const {
    std::set<std::string> out;
    for (auto& r : rows("PRAGMA table_info(" + table + ")")) out.insert(r[1]);
    return out;
  }

  // FNV-1a over every value of every table, with types, in rowid order.
  std::uint64_t digest() const {
    // Starts from the 64-bit FNV offset basis; each byte is XORed in and then multiplied by the
    // 64-bit FNV prime.
    std::uint64_t h = 1469598103934665603ull;
    // Each mixed string ends with an extra 0xFF step, so "ab" then "c" hashes differently from "a"
    // then "bc".
    auto mix = [&](const std::string& s) {
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
      h = (h ^ 0xFF) * 1099511628211ull;
    };
    // Tables are taken in name order, so two files with the same contents but tables created in a
    // different order give the same digest.
    for (auto& t : rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      // The table name is mixed in as well, so moving the same rows to another table changes the
      // digest.
      mix(t[0]);
      sqlite3_stmt* st = nullptr;
      // Rowid order follows the stored row order, so the digest also changes when the same rows
      // are written in another order.
      sqlite3_prepare_v2(db_, ("SELECT * FROM " + t[0] + " ORDER BY rowid").c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          // The type code goes in with each value, so integer 1, text '1' and NULL against an
          // empty string all hash differently.
          mix(std::to_string(sqlite3_column_type(st, i)));
          const unsigned char* v = sqlite3_column_text(st, i);
          // NULL values have no text pointer and are mixed as the empty string; the type code
          // mixed just before still separates them.
          mix(v ? reinterpret_cast<const char*>(v) : "");
        }
      sqlite3_finalize(st);
    }
    return h;
  }

 private:
  // Owned handle, opened by the constructor and closed by the destructor.
  sqlite3* db_ = nullptr;
};

// Maps each file name in the folder to its digest; each Db is a temporary, closed before the next
// file is opened, and the map's name order makes two folders compare file by file.
std::map<std::string, std::uint64_t> digests(const fs::path& folder) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = Db(e.path()).digest();
  return out;
}

// Secrets are derived from the same seed as the data, so logins and keys stay consistent with the
// rows; scale and last day default to 1 and kToday.
DemoDataSummary generate(const fs::path& folder, std::uint32_t seed, int scale = 1, const std::string& today = kToday) {
  DemoDataOptions o;
  o.folder = folder;
  o.seed = seed;
  o.scale = scale;
  o.today = today;
  return generateDemoDatabases(o, deriveDemoSecrets(seed));
}

// ------------------------------------------------------------------ scrambler

TEST(DemoScrambler, MatchesHandComputedPairs) {
  // Key "1234" is used backwards: '4' (0x34), '3' (0x33), '2', '1', '4', ...
  // 'A' 0x41 ^ 0x34 = 0x75; 'B' 0x42 ^ 0x33 = 0x71; 'c' 0x63 ^ 0x32 = 0x51;
  // '1' 0x31 ^ 0x31 = 0x00; 'Z' 0x5A ^ 0x34 = 0x6E (the key wraps around).
  EXPECT_EQ(scramblePassword("1234", "ABc1Z"), "757151006E");
  // With an empty key nothing is XORed, so the output is the plain hex of 'A' (0x41) and 'z'
  // (0x7A).
  EXPECT_EQ(scramblePassword("", "Az"), "417A");
  // An empty password scrambles to an empty string whatever the key.
  EXPECT_EQ(scramblePassword("1234", ""), "");
}

// The cases cover a four-digit key, a one-digit key, an empty key, non-ASCII text and a
// 60-character password that wraps the key fifteen times.
TEST(DemoScrambler, UnscramblesToThePlainTextForEveryKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0000", "admin"}, {"9071", "Contraseña 2024!"}, {"5555", "JBSWY3DPEHPK3PXP"}, {"1234", std::string(60, 'x')},
      {"", "sin clave"}, {"8", "clave de un dígito"}};
  for (const auto& [key, plain] : cases) {
    const std::string s = scramblePassword(key, plain);
    // Two hex digits per byte: "Contraseña 2024!" has 16 characters but 17 bytes, so 34 digits are
    // expected.
    EXPECT_EQ(s.size(), plain.size() * 2) << key << " / " << plain;
    // Only uppercase hex digits are produced.
    EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos) << s;
    // The round trip goes through the independent unscramble above, not through the scrambler's
    // own inverse.
    EXPECT_EQ(unscramble(key, s), plain) << "clave " << key;
  }
}

// ------------------------------------------------------------------ generator

TEST(DemoGenerator, SameSeedGivesIdenticalDatabases) {
  // Two folders with the same seed, one with another seed, and one with the same seed but another
  // last day.
  test::TempDir a, b, c, d;
  generate(a.path(), 7);
  generate(b.path(), 7);
  generate(c.path(), 8);
  generate(d.path(), 7, 1, "2025-07-31");
  const auto da = digests(a.path());
  // Each generated folder holds four database files.
  ASSERT_EQ(da.size(), 4u);
  // The map comparison requires the same file names and the same digest for each file.
  EXPECT_EQ(da, digests(b.path()));
  const auto dc = digests(c.path());
  const auto dd = digests(d.path());
  // A different seed or last day must change the data of the main database and of PlantaNorte; no
  // difference is required of the other files.
  for (const std::string& name : {std::string("ORVAP_main.db"), std::string("ORVAP_PlantaNorte.db")}) {
    EXPECT_NE(da.at(name), dc.at(name)) << name << ": otra semilla, mismos datos";
    EXPECT_NE(da.at(name), dd.at(name)) << name << ": otra fecha final, mismos datos";
  }
}

TEST(DemoGenerator, ScaleSetsTheNumberOfDeclarationLines) {
  for (int scale : {1, 3}) {
    test::TempDir dir;
    // One generated folder per scale, so the counts of the two runs cannot mix.
    const DemoDataSummary s = generate(dir.path(), 1, scale);
    // The summary reports kLinesPerScale times the scale, for example 3 × kLinesPerScale for scale
    // 3.
    EXPECT_EQ(s.declarationLines, kLinesPerScale * scale);
    long long counted = 0;
    for (const std::string& plant : kPlantDatabases) {
      Db db(dir.path() / (plant + ".db"));
      // Import and export detail lines are summed over the plant databases only; the total must
      // equal the summary, so no lines are counted elsewhere.
      counted += db.count("SELECT COUNT(*) FROM Di_PedimentoDet") + db.count("SELECT COUNT(*) FROM De_PedimentoDet");
      // The LEFT JOIN leaves Pim_Consecutivo NULL for a detail line whose header is missing, so
      // any orphan makes the count nonzero.
      EXPECT_EQ(db.count("SELECT COUNT(*) FROM Di_PedimentoDet d LEFT JOIN Di_Pedimento p "
                         "ON p.Pim_Consecutivo = d.Pim_Consecutivo WHERE p.Pim_Consecutivo IS NULL"),
                0)
          << plant << ": partidas sin pedimento";
    }
    EXPECT_EQ(counted, kLinesPerScale * scale) << "escala " << scale;
  }
}

TEST(DemoGenerator, RefusesAnExistingDatabaseFileAndBadDates) {
  test::TempDir dir;
  // A non-database file under the main database's name must make the generator stop, not overwrite
  // it.
  std::ofstream(dir.path() / "ORVAP_main.db") << "no es una base";
  EXPECT_THROW(generate(dir.path(), 1), std::runtime_error);
  // The refused run leaves the existing file byte for byte as it was.
  EXPECT_EQ(test::readFile(dir.path() / "ORVAP_main.db"), "no es una base");
  test::TempDir other;
  // A last day not in YYYY-MM-DD form is refused.
  EXPECT_THROW(generate(other.path(), 1, 1, "30/06/2025"), std::runtime_error);
  // Scale 0 is refused.
  EXPECT_THROW(generate(other.path(), 1, 0), std::runtime_error);
}

// The columns the screens, reports and the API read, by table: the schema
// must offer each of them in the database where the statements look.
struct Required {
  const char* table;
  bool main;    // read from the main database
  bool client;  // read from each client database
  // Column names separated by spaces, split with an istringstream when checked.
  const char* columns;
};
// A table marked neither main nor client is never checked; most are marked both because the same
// statements run against each kind of database.
const Required kRequired[] = {
    {"Ca_Usuario", true, false,
     "Usu_Consecutivo Usu_Login Usu_Password Usu_ColorRenglonActivo Usu_ColorRenglonAlt Usu_UsoAmbiente "
     "Usu_SkinIndex Usu_FechaPass Usu_ExpiraPass Usu_DiferenciaAsigAut Usu_DiferenciaAsigAutMN Usu_Email "
     "Usu_AvisoEntradaWEB Usu_SecretKey Usu_Activo"},
    {"Ca_Cliente", true, true,
     "Cli_Consecutivo Cli_Corto Cli_Razon Cli_TipoEmpresa Cli_TipoProvee Cli_EsEmpresa Cli_MatUtilizadosEsBOM "
     "Cli_MultiFactAutWEB Cli_FechaIniApartadoC"},
    {"Ca_ClientePermiso", true, false, "Cli_Consecutivo ReP_Clave ClP_Valor"},
    {"Ca_ClienteTransmision", true, false,
     "Cli_Consecutivo Cli_Email Cli_PopServer Cli_SMTPServer Cli_UserName Cli_ClaveEmail Cli_UseAuth Cli_SMTPPort"},
    {"Ca_ClienteDireccion", true, true,
     "Dir_Consecutivo Cli_Consecutivo Dir_DivPlanta Dir_Corto Dir_Calle Dir_NoExt Dir_NoInt Dir_Colonia Dir_CP "
     "Dir_Ciudad Mun_Nombre Pai_Clave Edo_ClavePrint Dir_Tipo Dir_Obsoleto Dir_ActProcProd"},
    {"Cf_Combobox", true, true, "CoB_TextoCampo CoB_LetraCampo CoB_Campo CoB_TagForma"},
    {"Ca_ClienteBD", true, false, "Cli_NombreBD Cli_ConsideraSaldo Cli_ConsideraVencido"},
    {"Cf_Version", true, false, "Ve_VersionBD Ve_Fecha"},
    {"Cf_APIKeys", true, false,
     "Apk_Consecutivo Apk_Nombre Apk_APIKey Apk_Activo Apk_FechaExpira Apk_UltimoAcceso Apk_ContadorAccesos"},
    {"Cf_ReporteClasif", true, false, "ClR_Consecutivo ClR_Descripcion ClR_FormaTag"},
    {"Ca_Consulta", true, false,
     "Cos_Consecutivo Cos_Nombre Cos_Comentario Cos_SQL Cos_FormaTag ClR_ReporteClasif Cos_MultiBD"},
    {"Ca_ConsultaParam", true, false,
     "Cos_Consecutivo Cop_NombreParametro Cop_TipoDato Cop_TipoObjeto Cop_DescripcionParametro Cop_Orden"},
    {"Cf_Reporte", true, false,
     "Rep_Consecutivo Rep_NombreRpt Rep_Descripcion ClR_ReporteClasif Rep_Plantilla Rep_FormaTag"},
    {"Cf_ReporteParametro", true, false,
     "Rep_Consecutivo ReR_NombreParametro ReR_Orden ReR_TipoDato ReR_TipoObjeto ReR_ParametroEtiqueta "
     "ReR_qryParamSQL ReR_Consecutivo"},
    {"Ca_Parte", true, true, "Par_Consecutivo Par_NoParte Tim_Clave Par_DescripcionEsp Par_Descripcion Par_Activo"},
    {"Ca_ParteFraccion", true, true, "Par_Consecutivo Fra_Fraccion Pai_Clave Tfr_Clave"},
    {"Ca_FArancelaria", true, true, "Fra_Fraccion Pai_Clave Med_Clave"},
    {"Di_Pedimento", true, true,
     "Pim_Consecutivo Adu_AduanaSecc AgP_Patente Pim_Folio ClP_Clave ClP_PedR1Nvo Reg_Clave Pim_FechaPago "
     "Pim_FechaPagoR1 Pim_FechaEntrada Pim_Estatus Pim_Equipo"},
    {"Di_PedimentoDet", true, true,
     "Pid_Consecutivo Pim_Consecutivo Pid_Descripcion Pid_Cantidad Med_Clave Fra_Fraccion Med_Fraccion "
     "Pid_CantidadUMT Pid_CantidadUMC Med_Comercial Pid_NoParte Pid_CantidadSaldo FIm_Folio Pid_Secuencia"},
    {"Di_PedimentoCont", true, true, "Pid_Consecutivo Pie_Marca Pie_Modelo Pie_Serie"},
    {"Di_PedimentoSaldo", true, true,
     "Psa_Consecutivo Pid_Consecutivo Psa_Saldo Psa_FechaEntrada Psa_FechaVencimiento"},
    {"De_Pedimento", true, true,
     "Pex_Consecutivo Adu_AduanaSecc AgP_Patente Pex_Folio ClP_Clave ClP_PedR1Nvo Reg_Clave Pex_FechaPago "
     "Pex_FechaPagoR1 Pex_FechaSalida Pex_Estatus Pex_Equipo"},
    {"De_PedimentoDet", true, true,
     "Ped_Consecutivo Pex_Consecutivo Ped_Descripcion Ped_Cantidad Med_Clave Fra_Fraccion Med_Fraccion "
     "Ped_CantidadUMT Ped_NoParte Ped_CantidadUMC Med_Comercial Ped_Secuencia"},
    {"De_PedimentoCont", true, true, "Ped_Consecutivo Pee_Marca Pee_Modelo Pee_Serie"},
    {"De_PedimentoContrib", true, true, "Pex_Consecutivo Con_ClaveAbrevia Pet_PagoTotMN"},
    {"De_Factura", true, true, "Fex_Consecutivo Fex_Folio Fex_Fecha ClP_Clave Adu_AduanaSecc AgP_Patente"},
    {"De_FacturaDet", true, true,
     "Fex_Consecutivo Fed_Consecutivo Med_ExpMX Fed_Cantidad Fed_FactConvMx Fed_NoParte Fed_DescripcionEsp "
     "Fed_FactConvCom Med_Comercial Fed_SecuenciaFact Fra_ExpMX"},
    {"Ca_Bom", true, true, "Bom_Consecutivo Par_Consecutivo Bom_FechaIni Bom_Unitario"},
    {"Ca_BomDet", true, true,
     "Bom_Consecutivo Par_ConsecutivoComp Bod_Cantidad Med_Descarga Bod_FactorConv "
     "Bod_PorcDesperdicio Bod_PorcMerma Bod_NoPartexDesviacion"},
};

// Generates the demo databases once per suite with seed 1 into a temporary folder shared by every
// DemoData test, so those tests must only read.
class DemoData : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; the files are generated here rather than per test to
  // do the work only once.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    generate(dir_->path(), 1);
  }
  // Runs after the suite's last test; the pointer is reset so no stale folder is used afterwards.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Maps a database name such as kMainDatabase to its .db file in the shared folder.
  static fs::path file(const std::string& database) { return dir_->path() / (database + ".db"); }
  static test::TempDir* dir_;
};
test::TempDir* DemoData::dir_ = nullptr;

TEST_F(DemoData, EveryDatabaseHasTheColumnsItsStatementsRead) {
  // The main database is checked against the main flag; every plant database and the model
  // database against the client flag.
  std::vector<std::pair<std::string, bool>> databases = {{kMainDatabase, true}};
  for (const std::string& plant : kPlantDatabases) databases.push_back({plant, false});
  databases.push_back({kModelDatabase, false});
  for (const auto& [database, isMain] : databases) {
    Db db(file(database));
    for (const Required& r : kRequired) {
      // Columns are fetched before the flag test; for tables skipped here the result is unused.
      const std::set<std::string> have = db.columns(r.table);
      if (!(isMain ? r.main : r.client)) continue;
      // ASSERT stops the whole test at the first missing table, since each of its columns would
      // fail too.
      ASSERT_FALSE(have.empty()) << database << " no tiene la tabla " << r.table;
      std::istringstream names(r.columns);
      // Each expected name is looked up in the set; every missing column is reported separately.
      for (std::string c; names >> c;) EXPECT_TRUE(have.count(c)) << database << "." << r.table << " sin " << c;
    }
  }
  // The catalogues of the main database stay out of the plant databases.
  Db plant(file(kPlantDatabases[0]));
  // Only the first plant database is checked for these main-only tables; an empty column set means
  // the table is absent.
  for (const char* t : {"Ca_Usuario", "Cf_APIKeys", "Ca_ClienteBD", "Ca_Consulta", "Cf_Reporte"})
    EXPECT_TRUE(plant.columns(t).empty()) << t << " en una base de cliente";
}

TEST_F(DemoData, MainDatabaseHoldsTheFactsTheSignInAndTheApiUse) {
  Db db(file(kMainDatabase));
  // Seed 1, the one the fixture generated with, so the expected users and keys match the stored
  // rows.
  const DemoSecrets secrets = deriveDemoSecrets(1);

  // Company record as the session reads it.
  auto company = db.rows(
      "SELECT Ca_Cliente.Cli_Razon, RFC.ClP_Valor, IMMEX.ClP_Valor, Ca_ClienteTransmision.Cli_Email, "
      "Ca_Cliente.Cli_MultiFactAutWEB FROM Ca_Cliente "
      "LEFT JOIN Ca_ClientePermiso AS RFC ON Ca_Cliente.Cli_Consecutivo = RFC.Cli_Consecutivo AND RFC.ReP_Clave = "
      "'RFC' "
      "LEFT JOIN Ca_ClientePermiso AS IMMEX ON Ca_Cliente.Cli_Consecutivo = IMMEX.Cli_Consecutivo AND IMMEX.ReP_Clave "
      "= 'IMMEX' "
      "LEFT JOIN Ca_ClienteTransmision ON Ca_Cliente.Cli_Consecutivo = Ca_ClienteTransmision.Cli_Consecutivo "
      "WHERE Ca_Cliente.Cli_EsEmpresa = 'S'");
  // Exactly one row marked Cli_EsEmpresa = 'S'; the LEFT JOINs keep it even when a permit or
  // transmission row is missing, and such a value then shows as "<NULL>".
  ASSERT_EQ(company.size(), 1u);
  // A 12-character RFC, the length the message names for a company.
  EXPECT_EQ(company[0][1].size(), 12u) << "RFC de persona moral: " << company[0][1];
  EXPECT_NE(company[0][2], "<NULL>");
  EXPECT_NE(company[0][3], "<NULL>");
  // Multi-factor sign-in stays off for the company in the demo.
  EXPECT_EQ(company[0][4], "N");

  // Users: active ones per ISNULL(Usu_Activo,'S') = 'S'; passwords decode.
  auto users = db.rows(
      "SELECT Usu_Login, Usu_Password, IFNULL(Usu_Activo,'S'), Usu_AvisoEntradaWEB, "
      "IFNULL(Usu_SecretKey,''), Usu_Activo IS NULL FROM Ca_Usuario ORDER BY Usu_Consecutivo");
  // Rows in Usu_Consecutivo order must match secrets.users index by index.
  ASSERT_EQ(users.size(), secrets.users.size());
  int inactive = 0, flagged = 0, withSecret = 0, nullActive = 0;
  for (size_t i = 0; i < users.size(); ++i) {
    const DemoUser& u = secrets.users[i];
    EXPECT_EQ(users[i][0], u.login);
    EXPECT_EQ(unscramble(secrets.scrambleKey, users[i][1]), u.password) << u.login;
    EXPECT_NE(users[i][1], u.password) << "contraseña guardada sin cifrar";
    // Only an explicit 'N' counts as inactive, because IFNULL turns a NULL Usu_Activo into 'S'.
    inactive += users[i][2] == "N";
    // Flagged means active and with Usu_AvisoEntradaWEB = 'S'.
    flagged += users[i][2] == "S" && users[i][3] == "S";
    // SQLite returns 1 or 0 for IS NULL, so "1" marks the user whose Usu_Activo is NULL.
    nullActive += users[i][5] == "1";
    // IFNULL gives "" for a missing secret, so only users with a stored secret are decoded.
    if (!users[i][4].empty()) {
      ++withSecret;
      const std::string secret = unscramble(secrets.scrambleKey, users[i][4]);
      EXPECT_EQ(secret, u.secretKey);
      // The secret uses only the base32 alphabet, A to Z and 2 to 7.
      EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos) << secret;
      // At most 50 hex digits are stored, which limits the secret to 25 bytes.
      EXPECT_LE(users[i][4].size(), 50u);
    }
  }
  EXPECT_EQ(inactive, 1);
  EXPECT_GE(flagged, 1);
  EXPECT_EQ(withSecret, 1);
  EXPECT_EQ(nullActive, 1) << "un usuario con Usu_Activo NULL cuenta como activo";
  // Exactly one login contains ']', a character with a special meaning inside LIKE patterns on SQL
  // Server.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM Ca_Usuario WHERE Usu_Login LIKE '%]%'"), 1);

  // Client databases: two present plants, one listed but absent, the model
  // database present but not listed.
  auto listed = db.rows("SELECT Cli_NombreBD FROM Ca_ClienteBD ORDER BY ClB_Consecutivo");
  // Listed in ClB_Consecutivo order: both plants first, then the database that is listed but
  // absent.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0][0], kPlantDatabases[0]);
  EXPECT_EQ(listed[1][0], kPlantDatabases[1]);
  EXPECT_EQ(listed[2][0], kAbsentDatabase);
  EXPECT_FALSE(fs::exists(file(kAbsentDatabase)));
  EXPECT_TRUE(fs::exists(file(kModelDatabase)));
  // NULL counts as 'N', so two of the three listed databases take part in balances.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM Ca_ClienteBD WHERE IFNULL(Cli_ConsideraSaldo,'N') = 'S'"), 2)
      << "una planta presente queda fuera de los saldos";

  // The latest desktop version is one the sign-in accepts.
  EXPECT_EQ(db.value("SELECT Ve_VersionBD FROM Cf_Version ORDER BY Ve_Fecha DESC LIMIT 1"), "100018.2");

  // API keys as the key check sees them on the demo's last day.
  const std::string now = std::string(kToday) + " 12:00:00";
  // A key is accepted when exactly one row has that key, is active and has no expiry or one not
  // before now.
  auto accepted = [&](const DemoApiKey& k) {
    return db.count("SELECT COUNT(*) FROM Cf_APIKeys WHERE Apk_APIKey = '" + k.key +
                    "' AND Apk_Activo = 'S' AND (Apk_FechaExpira IS NULL OR Apk_FechaExpira >= '" + now + "')") == 1;
  };
  std::map<std::string, bool> byState;
  // One entry per state name, so the comparison below requires exactly these four states.
  for (const DemoApiKey& k : secrets.apiKeys) byState[k.state] = accepted(k);
  EXPECT_EQ(byState, (std::map<std::string, bool>{
                         {"activa", true}, {"activa con vencimiento", true}, {"inactiva", false}, {"vencida", false}}));
  // Exactly one key is active yet already past its expiry.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM Cf_APIKeys WHERE Apk_Activo = 'S' AND Apk_FechaExpira < '" + now + "'"), 1);

  // Stored queries offered through the API: one without parameters, one with
  // two date parameters, one that runs a procedure.
  EXPECT_GE(db.count("SELECT COUNT(*) FROM Cf_ReporteClasif WHERE ClR_FormaTag = 53"), 2);
  // At least one stored query under tag 53 has no parameters.
  EXPECT_GE(db.count("SELECT COUNT(*) FROM Ca_Consulta c WHERE Cos_FormaTag = 53 AND NOT EXISTS "
                     "(SELECT 1 FROM Ca_ConsultaParam p WHERE p.Cos_Consecutivo = c.Cos_Consecutivo)"),
            1);
  // At least one query under tag 53 has exactly two parameters of data type 3, each named in its
  // SQL with a leading '@'.
  EXPECT_GE(db.count("SELECT COUNT(*) FROM Ca_Consulta c WHERE Cos_FormaTag = 53 AND 2 = "
                     "(SELECT COUNT(*) FROM Ca_ConsultaParam p WHERE p.Cos_Consecutivo = c.Cos_Consecutivo "
                     "AND Cop_TipoDato = 3 AND instr(c.Cos_SQL, '@' || p.Cop_NombreParametro) > 0)"),
            1);
  // Exactly one query under tag 53 runs a stored procedure through EXEC.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM Ca_Consulta WHERE Cos_FormaTag = 53 AND Cos_SQL LIKE 'EXEC %'"), 1);
  // Exactly two stored queries, of any tag, contain CR LF line breaks in their SQL.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM Ca_Consulta WHERE instr(Cos_SQL, char(13) || char(10)) > 0"), 2);

  // Period reports: the three templates, each with FechaIni and FechaFin.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM Cf_Reporte r WHERE Rep_FormaTag = 45 AND Rep_NombreRpt IN "
                     "('RepEntradasTempxPeriodo.fr3','RepSalidasTempxPeriodo.fr3','RepSaldoImpTempxPeriodo.fr3') "
                     "AND 2 = (SELECT COUNT(*) FROM Cf_ReporteParametro p WHERE p.Rep_Consecutivo = r.Rep_Consecutivo "
                     "AND p.ReR_NombreParametro IN ('FechaIni','FechaFin'))"),
            3);
}

// Facts each plant database must hold so that every screen and report has
// rows to show and every rule has a case. Each statement counts the rows of
// one case; the demo's last day is kToday.
struct Case {
  // Label printed when the case fails.
  const char* what;
  // Statement whose first column is the number compared; NULL or no row counts as 0.
  const char* sql;
  // Lowest accepted value, checked in every plant database.
  long long atLeast;
  // Highest accepted value; it defaults to the largest long long, so only cases that set it have
  // an upper bound.
  long long atMost = std::numeric_limits<long long>::max();
};
// Dates are fixed against kToday 2025-06-30: '2025-07-10' is ten days after it, '2025-05-30' one
// month before, '2021-06-30' four years before, and nothing may come after 23:59:59 of that day.
// The materials case starts at PT parts with Nivel 1 and follows Ca_BomDet components; UNION drops
// repeated rows and Nivel < 5 stops at 5, so a result of 4 means three component levels below a
// finished part.
const Case kPlantCases[] = {
    {"partes de cada tipo",
     "SELECT COUNT(DISTINCT Tim_Clave) FROM Ca_Parte WHERE Tim_Clave IN "
     "('PT','SUB','MP','EMP','EQ','HERR','MAQ','REF','CONT')",
     9},
    {"parte sin tipo", "SELECT COUNT(*) FROM Ca_Parte WHERE Tim_Clave IS NULL", 1},
    {"parte inactiva", "SELECT COUNT(*) FROM Ca_Parte WHERE Par_Activo = 'N'", 1},
    {"parte con Par_Activo NULL", "SELECT COUNT(*) FROM Ca_Parte WHERE Par_Activo IS NULL", 1},
    {"descripción con coma", "SELECT COUNT(*) FROM Ca_Parte WHERE instr(Par_DescripcionEsp, ',') > 0", 1},
    {"descripción con CR LF", "SELECT COUNT(*) FROM Ca_Parte WHERE instr(Par_DescripcionEsp, char(13)||char(10)) > 0",
     1},
    {"descripción con LF solo",
     "SELECT COUNT(*) FROM Ca_Parte WHERE instr(Par_DescripcionEsp, char(10)) > 0 "
     "AND instr(Par_DescripcionEsp, char(13)) = 0",
     1},
    {"fracción de 8 dígitos",
     "SELECT COUNT(*) FROM Ca_ParteFraccion f JOIN Ca_FArancelaria a ON a.Fra_Fraccion = "
     "f.Fra_Fraccion AND a.Pai_Clave = f.Pai_Clave WHERE f.Pai_Clave = 'MEX' AND "
     "f.Tfr_Clave = 'No Aplica' AND length(f.Fra_Fraccion) = 8",
     1},
    {"fracción de 10 dígitos (NICO)",
     "SELECT COUNT(*) FROM Ca_ParteFraccion f JOIN Ca_FArancelaria a ON "
     "a.Fra_Fraccion = f.Fra_Fraccion AND a.Pai_Clave = f.Pai_Clave WHERE "
     "f.Pai_Clave = 'MEX' AND f.Tfr_Clave = 'No Aplica' AND length(f.Fra_Fraccion) = 10",
     1},
    {"parte con dos clasificaciones",
     "SELECT COUNT(*) FROM (SELECT Par_Consecutivo FROM Ca_ParteFraccion WHERE "
     "Pai_Clave = 'MEX' AND Tfr_Clave = 'No Aplica' GROUP BY Par_Consecutivo "
     "HAVING COUNT(*) > 1)",
     1},
    {"parte sin clasificación",
     "SELECT COUNT(*) FROM Ca_Parte p WHERE NOT EXISTS (SELECT 1 FROM Ca_ParteFraccion f "
     "WHERE f.Par_Consecutivo = p.Par_Consecutivo AND f.Pai_Clave = 'MEX' AND "
     "f.Tfr_Clave = 'No Aplica')",
     1},
    {"clasificación de otro tipo o país",
     "SELECT COUNT(*) FROM Ca_ParteFraccion WHERE Pai_Clave <> 'MEX' OR "
     "Tfr_Clave <> 'No Aplica'",
     1},
    {"importación con estatus R", "SELECT COUNT(*) FROM Di_Pedimento WHERE Pim_Estatus = 'R'", 1},
    {"importación con estatus D", "SELECT COUNT(*) FROM Di_Pedimento WHERE Pim_Estatus = 'D'", 1},
    {"exportación con estatus R", "SELECT COUNT(*) FROM De_Pedimento WHERE Pex_Estatus = 'R'", 1},
    {"exportación con estatus D", "SELECT COUNT(*) FROM De_Pedimento WHERE Pex_Estatus = 'D'", 1},
    {"Pim_Equipo S, N y NULL", "SELECT COUNT(DISTINCT IFNULL(Pim_Equipo,'-')) FROM Di_Pedimento", 3},
    {"Pex_Equipo S, N y NULL", "SELECT COUNT(DISTINCT IFNULL(Pex_Equipo,'-')) FROM De_Pedimento", 3},
    {"rectificación R1 con fecha de pago propia",
     "SELECT COUNT(*) FROM Di_Pedimento WHERE ClP_Clave = 'R1' AND "
     "Pim_FechaPagoR1 >= Pim_FechaPago AND ClP_PedR1Nvo IS NOT NULL",
     1},
    {"R1 importación que pasa a F4 o AV (cuenta como salida)",
     "SELECT COUNT(*) FROM Di_Pedimento WHERE ClP_Clave = "
     "'R1' AND ClP_PedR1Nvo IN ('F4','AV')",
     1},
    {"R1 importación con clave nueva excluida",
     "SELECT COUNT(*) FROM Di_Pedimento WHERE ClP_Clave = 'R1' AND "
     "ClP_PedR1Nvo IN ('AF','M4','A6','H3','F5','BM','BO')",
     1},
    {"R1 importación V1 de equipo (activo fijo)",
     "SELECT COUNT(*) FROM Di_Pedimento WHERE ClP_Clave = 'R1' AND "
     "ClP_PedR1Nvo = 'V1' AND Pim_Equipo = 'S'",
     1},
    {"R1 exportación", "SELECT COUNT(*) FROM De_Pedimento WHERE ClP_Clave = 'R1' AND Pex_FechaPagoR1 IS NOT NULL", 1},
    {"R1 exportación de equipo (H1)",
     "SELECT COUNT(*) FROM De_Pedimento WHERE ClP_Clave = 'R1' AND ClP_PedR1Nvo = "
     "'H1' AND Pex_Equipo = 'S'",
     1},
    {"exportación V1 de equipo", "SELECT COUNT(*) FROM De_Pedimento WHERE ClP_Clave = 'V1' AND Pex_Equipo = 'S'", 1},
    {"exportación V1 sin equipo",
     "SELECT COUNT(*) FROM De_Pedimento WHERE ClP_Clave = 'V1' AND "
     "IFNULL(Pex_Equipo,'N') <> 'S'",
     1},
    {"marca, modelo y serie de importaciones",
     "SELECT COUNT(*) FROM Di_PedimentoCont c JOIN Di_PedimentoDet d ON "
     "d.Pid_Consecutivo = c.Pid_Consecutivo",
     1},
    {"marca con coma", "SELECT COUNT(*) FROM Di_PedimentoCont WHERE instr(Pie_Marca, ',') > 0", 1},
    {"partida con varios equipos",
     "SELECT COUNT(*) FROM (SELECT Pid_Consecutivo FROM Di_PedimentoCont GROUP BY "
     "Pid_Consecutivo HAVING COUNT(*) > 1)",
     1},
    {"marca, modelo y serie de exportaciones", "SELECT COUNT(*) FROM De_PedimentoCont", 1},
    {"saldo abierto vigente",
     "SELECT COUNT(*) FROM Di_PedimentoSaldo WHERE Psa_Saldo > 0 AND "
     "Psa_FechaVencimiento > '2025-07-10'",
     1},
    {"saldo abierto vencido",
     "SELECT COUNT(*) FROM Di_PedimentoSaldo WHERE Psa_Saldo > 0 AND "
     "Psa_FechaVencimiento < '2025-06-30'",
     1},
    {"saldo agotado", "SELECT COUNT(*) FROM Di_PedimentoSaldo WHERE Psa_Saldo = 0", 1},
    {"saldo sin vencimiento", "SELECT COUNT(*) FROM Di_PedimentoSaldo WHERE Psa_FechaVencimiento IS NULL", 1},
    {"contribuciones con IVA/PRV y otras", "SELECT COUNT(DISTINCT Con_ClaveAbrevia) FROM De_PedimentoContrib", 3},
    {"facturas CTM (CS) sin pedimento, con partidas",
     "SELECT COUNT(*) FROM De_Factura f WHERE ClP_Clave = 'CS' AND "
     "Pex_Consecutivo IS NULL AND EXISTS (SELECT 1 FROM De_FacturaDet d "
     "WHERE d.Fex_Consecutivo = f.Fex_Consecutivo)",
     2},
    {"facturas de pedimentos con partidas ligadas",
     "SELECT COUNT(*) FROM De_FacturaDet d JOIN De_PedimentoDet p ON "
     "p.Ped_Consecutivo = d.Ped_Consecutivo",
     100},
    {"lista de materiales de tres niveles",
     "WITH RECURSIVE x(Par, Nivel) AS (SELECT b.Par_Consecutivo, 1 FROM Ca_Bom b JOIN Ca_Parte p ON p.Par_Consecutivo "
     "= b.Par_Consecutivo WHERE p.Tim_Clave = 'PT' UNION SELECT d.Par_ConsecutivoComp, x.Nivel + 1 FROM x JOIN Ca_Bom "
     "b "
     "ON b.Par_Consecutivo = x.Par JOIN Ca_BomDet d ON d.Bom_Consecutivo = b.Bom_Consecutivo WHERE x.Nivel < 5) "
     "SELECT MAX(Nivel) FROM x",
     4},
    {"componente con conversión de unidad", "SELECT COUNT(*) FROM Ca_BomDet WHERE Bod_FactorConv <> 1", 1},
    {"parte con dos versiones de lista",
     "SELECT COUNT(*) FROM (SELECT Par_Consecutivo FROM Ca_Bom GROUP BY "
     "Par_Consecutivo HAVING COUNT(*) > 1)",
     1},
    {"domicilio de proceso productivo vigente",
     "SELECT COUNT(*) FROM Cf_Combobox JOIN Ca_ClienteDireccion ON Cf_Combobox.CoB_LetraCampo = "
     "Ca_ClienteDireccion.Dir_Tipo WHERE Cf_Combobox.CoB_Campo = 'Dir_Tipo' AND Cf_Combobox.CoB_TagForma = 7 AND "
     "IFNULL(Dir_Obsoleto,'N') = 'N' AND IFNULL(Dir_ActProcProd,'N') = 'S' AND Cli_Consecutivo IN "
     "(SELECT Cli_Consecutivo FROM Ca_Cliente WHERE Cli_EsEmpresa = 'S')",
     2},
    {"domicilio obsoleto", "SELECT COUNT(*) FROM Ca_ClienteDireccion WHERE Dir_Obsoleto = 'S'", 1},
    {"importaciones del último mes", "SELECT COUNT(*) FROM Di_Pedimento WHERE Pim_FechaPago >= '2025-05-30'", 10},
    {"exportaciones del último mes", "SELECT COUNT(*) FROM De_Pedimento WHERE Pex_FechaPago >= '2025-05-30'", 10},
    {"datos de más de cuatro años", "SELECT COUNT(*) FROM Di_Pedimento WHERE Pim_FechaPago < '2021-06-30'", 1},
    {"nada después del último día",
     "SELECT COUNT(*) FROM Di_Pedimento WHERE Pim_FechaPago > '2025-06-30 23:59:59' "
     "OR Pim_FechaPagoR1 > '2025-06-30 23:59:59'",
     0, 0},
};

TEST_F(DemoData, PlantDatabasesHoldEveryCaseTheViewsDistinguish) {
  for (const std::string& plant : kPlantDatabases) {
    Db db(file(plant));
    for (const Case& c : kPlantCases) {
      // A case with no rows or a NULL result counts as 0.
      const long long n = db.count(c.sql);
      // Both bounds are checked in every plant database, each failure naming the plant and the
      // case.
      EXPECT_GE(n, c.atLeast) << plant << ": " << c.what;
      EXPECT_LE(n, c.atMost) << plant << ": " << c.what;
    }
  }
}

TEST_F(DemoData, PlantDatabasesHoldEveryDeclarationKey) {
  // Each import key needs at least one declaration whose status is neither R nor D in every plant
  // database.
  const std::vector<std::string> importKeys = {"IN", "A1", "V1", "R1", "F4", "AV", "F5", "AF", "H3", "A6", "M4", "BM",
                                               "BO", "I1", "G9", "C1", "A3", "CN", "P1", "D1", "K1", "TR", "CF"};
  // The same rule for each export key.
  const std::vector<std::string> exportKeys = {"RT", "J1", "V1", "H1", "R1", "A1", "BM"};
  for (const std::string& plant : kPlantDatabases) {
    Db db(file(plant));
    for (const std::string& k : importKeys)
      EXPECT_GE(
          db.count("SELECT COUNT(*) FROM Di_Pedimento WHERE ClP_Clave = '" + k + "' AND Pim_Estatus NOT IN ('R','D')"),
          1)
          << plant << ": importación " << k;
    for (const std::string& k : exportKeys)
      EXPECT_GE(
          db.count("SELECT COUNT(*) FROM De_Pedimento WHERE ClP_Clave = '" + k + "' AND Pex_Estatus NOT IN ('R','D')"),
          1)
          << plant << ": exportación " << k;
  }
}

// ------------------------------------------------------------------ folder

TEST(DemoFolder, CreatesTheModuleFolderWithItsDatabasesAndAccessFile) {
  test::TempDir dir;
  DemoOptions o;
  o.folder = dir.path() / "demo";
  // ORVA_MODULE_LIB is the module library's path given at build time.
  o.moduleLibrary = ORVA_MODULE_LIB;
  // Seed 42, unlike the fixture's seed 1, so the folder builder is checked with other secrets.
  o.seed = 42;
  o.today = kToday;
  createDemoFolder(o);

  // The three working subfolders must exist.
  for (const char* sub : {"files", "temp", "db"}) EXPECT_TRUE(fs::is_directory(o.folder / sub)) << sub;
  // The module library appears in the folder as a symbolic link carrying the library's file name.
  EXPECT_TRUE(fs::is_symlink(o.folder / fs::path(ORVA_MODULE_LIB).filename()));
  std::set<std::string> dbFiles;
  // Exactly four database files; the listed but absent database is not created.
  for (const auto& e : fs::directory_iterator(o.folder / "db")) dbFiles.insert(e.path().filename().string());
  EXPECT_EQ(dbFiles,
            (std::set<std::string>{"ORVAP_main.db", "ORVAP_PlantaNorte.db", "ORVAP_PlantaSur.db", "ORVAP_Modelo.db"}));

  // The password key of orva.ini decodes the stored passwords listed in the
  // access file.
  const std::string ini = test::readFile(o.folder / "orva.ini");
  // The key is read from the text after "scramble_key = " in orva.ini.
  const size_t at = ini.find("scramble_key = ");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of "scramble_key = "; the key is the next four characters.
  const std::string key = ini.substr(at + 15, 4);
  // The key consists of digits only.
  EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << key;
  EXPECT_NE(ini.find("database = ORVAP_main"), std::string::npos);

  const std::string access = test::readFile(o.folder / "DEMO-ACCESS.txt");
  Db main(o.folder / "db" / "ORVAP_main.db");
  int checked = 0;
  // Each stored password is decoded with the key from orva.ini and must appear as a "login =
  // password" line.
  for (auto& row : main.rows("SELECT Usu_Login, Usu_Password FROM Ca_Usuario")) {
    const std::string plain = unscramble(key, row[1]);
    // The leading "\n" means a match on the access file's very first line would not be found.
    EXPECT_NE(access.find("\n" + row[0] + " = " + plain + "\n"), std::string::npos) << row[0];
    ++checked;
  }
  // Six users are expected in the demo's main database.
  EXPECT_EQ(checked, 6);
  // Each API key must end a " = key" line of the access file.
  for (auto& row : main.rows("SELECT Apk_APIKey FROM Cf_APIKeys"))
    EXPECT_NE(access.find(" = " + row[0] + "\n"), std::string::npos) << row[0];
}

TEST(DemoFolder, RefusesANonEmptyFolderAndLeavesItAlone) {
  test::TempDir dir;
  // An unrelated file makes the folder non-empty.
  test::writeFile(dir.path() / "nota.txt", "no tocar");
  DemoOptions o;
  o.folder = dir.path();
  o.moduleLibrary = ORVA_MODULE_LIB;
  o.today = kToday;
  try {
    // Must throw; the next line is reached only if it does not.
    createDemoFolder(o);
    FAIL() << "se aceptó una carpeta con contenido";
  } catch (const std::runtime_error& e) {
    // The message must name the folder as not empty.
    EXPECT_NE(std::string(e.what()).find("no está vacía"), std::string::npos) << e.what();
  }
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path().filename().string());
  // Nothing is added to the folder, and nothing is taken from it.
  EXPECT_EQ(entries, std::vector<std::string>{"nota.txt"});
  // The existing file keeps its contents.
  EXPECT_EQ(test::readFile(dir.path() / "nota.txt"), "no tocar");
}

TEST(DemoFolder, LeavesTheFolderAsItWasWhenTheDataCannotBeWritten) {
  test::TempDir dir;
  DemoOptions o;
  o.moduleLibrary = ORVA_MODULE_LIB;
  o.today = "2025-13-40";  // refused by the generator after the settings files exist
  o.folder = dir.path() / "nueva";
  // A folder that did not exist before the call must not exist after it fails.
  EXPECT_THROW(createDemoFolder(o), std::runtime_error);
  EXPECT_FALSE(fs::exists(o.folder));
  // A folder that already existed and was empty must stay, and stay empty.
  o.folder = dir.path() / "vacia";
  fs::create_directory(o.folder);
  EXPECT_THROW(createDemoFolder(o), std::runtime_error);
  ASSERT_TRUE(fs::is_directory(o.folder));
  EXPECT_TRUE(fs::is_empty(o.folder));
  // The parent must hold only the folder created here.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"vacia"});  // no staging folder left behind
}

// ------------------------------------------------------------------ schema

TEST(DemoSchema, CommittedScriptsMatchTheSchema) {
  // The .sql files beside the sources are for administrators and for readers;
  // they must not drift from the schema the generator uses.
  const fs::path demo = fs::path(ORVA_SOURCE_DIR) / "demo";
  // The script must contain the generated SQLite schema as a substring, so it may carry extra text
  // such as a header.
  const std::string header = test::readFile(demo / "schema_main.sql");
  EXPECT_NE(header.find(schemaScript(DatabaseKind::Main, SqlDialect::Sqlite)), std::string::npos)
      << "demo/schema_main.sql desactualizado";
  EXPECT_NE(test::readFile(demo / "schema_client.sql").find(schemaScript(DatabaseKind::Client, SqlDialect::Sqlite)),
            std::string::npos)
      << "demo/schema_client.sql desactualizado";
  // The SQL Server script must equal the generated one exactly.
  EXPECT_EQ(test::readFile(demo / "orva_demo_schema_mssql.sql"), mssqlInstallScript(kPlantDatabases))
      << "demo/orva_demo_schema_mssql.sql desactualizado";
}

TEST(DemoSchema, SqlServerScriptDeclaresEveryTableOncePerDatabase) {
  // The script is generated for the plant databases, with the main database always included.
  const std::string script = mssqlInstallScript(kPlantDatabases);
  // Counts the CREATE TABLE statements of each schema table in the generated script.
  for (const TableDef& t : schemaTables()) {
    size_t n = 0;
    // Each search restarts one character past the last match, so every occurrence is counted once.
    for (size_t at = script.find("CREATE TABLE dbo." + t.name + " ("); at != std::string::npos;
         at = script.find("CREATE TABLE dbo." + t.name + " (", at + 1))
      ++n;
    // Main-only tables appear once; every other table once for the main database and once per
    // plant database.
    EXPECT_EQ(n, t.mainOnly ? 1u : 1u + kPlantDatabases.size()) << t.name;
  }
  // SQLite-only column syntax must not reach the SQL Server script.
  EXPECT_EQ(script.find("COLLATE NOCASE"), std::string::npos);
  EXPECT_EQ(script.find("INTEGER PRIMARY KEY"), std::string::npos);
}

}  // namespace
}  // namespace orva::demo
