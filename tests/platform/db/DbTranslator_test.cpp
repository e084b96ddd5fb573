// The T-SQL the system writes, run on the embedded engine: every adapted
// construct and catalogue equivalent, each checked by its result.
#include <gtest/gtest.h>

#include "platform/db/TsqlTranslator.h"
#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

class DbTranslatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new DbFolder();
    folder_->create("ORVAP_main",
                    "CREATE TABLE Cf_Version (Ve_VersionBD VARCHAR(15), Ve_Fecha DATETIME);"
                    "INSERT INTO Cf_Version VALUES ('1.0', '2023-01-01 00:00:00'), ('2.5', '2024-06-01 10:00:00'),"
                    " ('2.0', '2024-01-01 00:00:00');"
                    "CREATE TABLE Ca_ClienteBD (Cli_NombreBD VARCHAR(50), Cli_ConsideraSaldo CHAR(1));"
                    "INSERT INTO Ca_ClienteBD VALUES ('ORVAP_A', 'S'), ('ORVAP_B', NULL);"
                    "CREATE TABLE tmp_ConsSATDescVorn (Consecutivo INTEGER PRIMARY KEY, X VARCHAR(10));"
                    "INSERT INTO tmp_ConsSATDescVorn (X) VALUES ('a'), ('b'), ('c');");
    const char* client =
        "CREATE TABLE De_Pedimento (Pex_Consecutivo INTEGER PRIMARY KEY, Adu_AduanaSecc VARCHAR(3),"
        " AgP_Patente VARCHAR(4), Pex_Folio VARCHAR(7), ClP_Clave VARCHAR(5), Pex_FechaPago DATETIME,"
        " Pex_FechaPagoR1 DATETIME, Pex_Equipo CHAR(1), Pex_Importe DECIMAL(18,4), Pex_Desc VARCHAR(100));"
        "CREATE TABLE Ca_FArancelaria (Fra_Fraccion VARCHAR(10), Fra_Descripcion NVARCHAR(100));";
    folder_->create("ORVAP_A",
                    std::string(client) +
                        "INSERT INTO De_Pedimento VALUES (1, '240', '3456', '4000001', 'A1',"
                        " '2024-01-31 00:00:00', NULL, NULL, 10.5, 'uno, dos');"
                        "INSERT INTO De_Pedimento VALUES (2, '240', '3456', '4000002', 'R1',"
                        " '2024-01-15 00:00:00', '2024-02-01 08:30:00', 'S', 2.25, 'tres');"
                        "INSERT INTO De_Pedimento VALUES (3, '470', '1234', '4000003', 'V1',"
                        " '2024-01-31 17:45:00', NULL, 'N', 100, 'cuatro  ');"
                        "INSERT INTO Ca_FArancelaria VALUES ('39021001', 'Polipropileno'),"
                        " ('10061001', 'Arroz'), ('40111001', 'Llantas'), ('4011100101', 'Llantas radiales');");
    folder_->create("ORVAP_B", std::string(client) +
                                   "INSERT INTO De_Pedimento VALUES (7, '800', '9999', '4000007', 'A1',"
                                   " '2024-01-10 00:00:00', NULL, NULL, 1, 'siete');");
    folder_->create("ORVAP_Modelo", "CREATE TABLE T (x INT);");
    conn_ = folder_->connect().release();
  }
  static void TearDownTestSuite() {
    delete conn_;
    delete folder_;
  }
  static DbFolder* folder_;
  static Connection* conn_;
};

DbFolder* DbTranslatorTest::folder_ = nullptr;
Connection* DbTranslatorTest::conn_ = nullptr;

struct Case {
  const char* tsql;
  const char* expected;  // first column of the first row, as text
};

// One statement per construct; the expected values were worked out by hand
// from the fixture above, the way SQL Server answers them.
const Case kCases[] = {
    // TOP n and TOP (n), with ORDER BY and inside a derived table
    {"SELECT TOP (1) Ve_VersionBD FROM Cf_Version ORDER BY Ve_Fecha DESC", "2.5"},
    {"SELECT TOP 1 Ve_VersionBD FROM Cf_Version ORDER BY Ve_Fecha", "1.0"},
    {"SELECT COUNT(*) FROM (SELECT TOP 2 * FROM Cf_Version ORDER BY Ve_Fecha) AS T", "2"},
    {"SELECT COUNT(*) FROM (SELECT TOP (1) Ve_VersionBD FROM Cf_Version UNION ALL SELECT Ve_VersionBD FROM Cf_Version) "
     "AS T",
     "4"},
    // [db].dbo.table, db..table, dbo.table, the main database by name
    {"SELECT COUNT(*) FROM [ORVAP_A].dbo.De_Pedimento", "3"},
    {"SELECT COUNT(*) FROM ORVAP_B..De_Pedimento", "1"},
    {"SELECT COUNT(*) FROM [ORVAP_main].dbo.Cf_Version", "3"},
    {"SELECT COUNT(*) FROM dbo.[tmp_ConsSATDescVorn]", "3"},
    {"SELECT COUNT(*) FROM [orvap_a].dbo.De_Pedimento", "3"},
    // WITH (NOLOCK)
    {"SELECT X FROM dbo.tmp_ConsSATDescVorn WITH (NOLOCK) WHERE Consecutivo BETWEEN 2 AND 2", "b"},
    // + between text operands, numbers and mixed
    {"SELECT TOP (1) De_Pedimento.Adu_AduanaSecc+'-'+De_Pedimento.AgP_Patente+'-'+De_Pedimento.Pex_Folio AS P "
     "FROM [ORVAP_A].dbo.De_Pedimento ORDER BY Pex_Consecutivo",
     "240-3456-4000001"},
    {"SELECT TOP 1 Adu_AduanaSecc + AgP_Patente FROM ORVAP_A..De_Pedimento ORDER BY Pex_Consecutivo", "2403456"},
    {"SELECT 1 + 2 * 3", "7"},
    {"SELECT Pex_Consecutivo + 10 FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 3", "13"},
    {"SELECT 'a' + CAST(Pex_Consecutivo AS VARCHAR(10)) + 'b' FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 2",
     "a2b"},
    {"SELECT LEFT(Pex_Folio, 2) + RIGHT(Pex_Folio, 2) FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 1", "4001"},
    {"SELECT NULL + 'x'", "<NULL>"},
    // 'yyyymmdd' compared with date-times: a day's 00:00 is inside a period
    // ending that day, a later hour is not
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago >= '20240101' AND Pex_FechaPago <= '20240131'",
     "2"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago BETWEEN '20240115' AND '20240131'", "2"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago < '20240201'", "3"},
    // ISNULL, LEFT, RIGHT, LEN, RTRIM, LTRIM, REPLACE, CHAR, NULLIF
    {"SELECT ISNULL(Pex_Equipo,'N') FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 1", "N"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE ISNULL(Pex_Equipo,'N') <> 'S'", "2"},
    {"SELECT LEFT('3923109999', 8)", "39231099"},
    {"SELECT RIGHT(RTRIM('3923109901  '), 2)", "01"},
    {"SELECT LEN('abc   ')", "3"},
    {"SELECT LEN('ñandú')", "5"},
    {"SELECT LTRIM('   x')", "x"},
    {"SELECT REPLACE(REPLACE(REPLACE('a,b' + CHAR(13) + CHAR(10) + 'c', ',', ''), CHAR(13), ''), CHAR(10), '')", "abc"},
    {"SELECT NULLIF(0, 0)", "<NULL>"},
    {"SELECT ISNULL(NULLIF(CAST(0 AS FLOAT), 0), 1)", "1"},
    // CAST
    {"SELECT CAST(7 AS FLOAT) / 2", "3.5"},
    {"SELECT CAST(Pex_Consecutivo AS BIGINT) FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 2", "2"},
    {"SELECT CAST('20240131' AS DATETIME)", "2024-01-31 00:00:00"},
    {"SELECT CAST(2.345678 AS DECIMAL(10,2))", "2.35"},
    // CONVERT with the date styles
    {"SELECT CONVERT(VARCHAR(10), Pex_FechaPago, 103) FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 1",
     "31/01/2024"},
    {"SELECT CONVERT(VARCHAR(8), Pex_FechaPago, 112) FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 1", "20240131"},
    {"SELECT CONVERT(DATETIME, '2024-02-29')", "2024-02-29 00:00:00"},
    // GETDATE and GETDATE()+n
    {"SELECT CASE WHEN GETDATE() > '20200101' THEN 'S' ELSE 'N' END", "S"},
    {"SELECT CASE WHEN GETDATE()+ 10 > GETDATE() THEN 'S' ELSE 'N' END", "S"},
    {"SELECT DATEDIFF(day, GETDATE(), GETDATE()+ 10)", "10"},
    {"SELECT DATEADD(month, 1, '20240131')", "2024-02-29 00:00:00"},
    // YEAR/MONTH/DAY of a stored date-time and of the day-first short date
    {"SELECT YEAR(Pex_FechaPago) FROM ORVAP_A..De_Pedimento WHERE Pex_Consecutivo = 2", "2024"},
    {"select Year('31/01/2024') as Anio, Month('31/01/2024') as Mes, Day('31/01/2024') as Dia ", "2024"},
    {"SELECT Month('31/01/2024')", "1"},
    {"SELECT Day('31/01/2024')", "31"},
    // CASE, the R1 payment-date rule of the exits statement
    {"SELECT CASE WHEN ClP_Clave = 'R1' THEN Pex_FechaPagoR1 ELSE Pex_FechaPago END FROM ORVAP_A..De_Pedimento "
     "WHERE Pex_Consecutivo = 2",
     "2024-02-01 08:30:00"},
    // A literal compared with an expression typed only at run time, in two
    // places of one statement over several rows: each keeps its own date
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE (CASE WHEN ClP_Clave = 'R1' THEN Pex_FechaPagoR1 ELSE "
     "Pex_FechaPago END) >= '20240115' AND (CASE WHEN ClP_Clave = 'R1' THEN Pex_FechaPagoR1 ELSE Pex_FechaPago END) "
     "<= '20240131'",
     "1"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE ISNULL(Pex_Equipo, 'N') NOT IN ('S', 'X ')", "2"},
    // ROW_NUMBER() OVER and a CTE: the filtered page of the staged views
    {"WITH Paged AS (SELECT ROW_NUMBER() OVER (ORDER BY Consecutivo) AS RowNum, X, Consecutivo FROM "
     "dbo.[tmp_ConsSATDescVorn] WHERE 1=1  AND X LIKE 'c%') SELECT * FROM Paged WHERE RowNum BETWEEN 1 AND 1000 "
     "ORDER BY RowNum",
     "1"},
    // catalogue: databases present, row counts, table existence
    {"SELECT     name as database_name FROM         master..sysdatabases WHERE     name like 'ORVAP_%' and name not "
     "like 'ORVAP_Modelo%' order by name",
     "ORVAP_A"},
    {"SELECT COUNT(*) FROM master..sysdatabases WHERE name like 'ORVAP_%' and name not like 'ORVAP_Modelo%'", "3"},
    {"SELECT SUM(p.rows) AS Cuenta FROM sys.partitions p WHERE p.object_id = OBJECT_ID('dbo.tmp_ConsSATDescVorn') "
     "AND p.index_id < 2",
     "3"},
    {"SELECT CASE WHEN OBJECT_ID('dbo.[tmp_ConsSATDescVorn]', 'U') IS NULL THEN 'no' ELSE 'si' END", "si"},
    {"SELECT CASE WHEN OBJECT_ID('dbo.tmp_NoExiste', 'U') IS NULL THEN 'no' ELSE 'si' END", "no"},
    {"SELECT COUNT(*) FROM sys.tables WHERE name = 'Cf_Version'", "1"},
    {"SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'Cf_Version'", "1"},
    // the company's database list with its ISNULL defaults
    {"SELECT     Cli_NombreBD, ISNULL(Cli_ConsideraSaldo,'N') AS Cli_ConsideraSaldo, ISNULL(Cli_ConsideraVencido,'N') "
     "AS Cli_ConsideraVencido FROM (SELECT Cli_NombreBD, Cli_ConsideraSaldo, NULL AS Cli_ConsideraVencido FROM "
     "Ca_ClienteBD) AS L WHERE Cli_NombreBD = 'ORVAP_B'",
     "ORVAP_B"},
    // TOP in a scalar subquery, and in every part of a report's union
    {"SELECT (SELECT TOP 1 X FROM dbo.tmp_ConsSATDescVorn WHERE Consecutivo > 1 ORDER BY Consecutivo DESC) AS Ultimo",
     "c"},
    {"SELECT COUNT(*) FROM (SELECT TOP 2 Pex_Folio FROM [ORVAP_A].dbo.De_Pedimento WHERE ISNULL(Pex_Equipo,'N') <> "
     "'S'\r\n"
     " UNION ALL \r\nSELECT TOP 2 Pex_Folio FROM [ORVAP_B].dbo.De_Pedimento WHERE ISNULL(Pex_Equipo,'N') <> 'S'\r\n) "
     "AS "
     "Tabla ",
     "3"},
    // the classification columns: LEFT 8 and the two last digits as Nico
    {"SELECT CASE WHEN LEN(RTRIM('3923109901')) = 10 THEN RIGHT(RTRIM('3923109901'), 2) ELSE '' END AS Nico", "01"},
    {"SELECT CASE WHEN LEN(RTRIM('39231099')) = 10 THEN RIGHT(RTRIM('39231099'), 2) ELSE '' END AS Nico", ""},
    // a balance expiring more than ten days from now; none expiring in the past
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago > GETDATE()+ 10", "0"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago < GETDATE()- 10", "3"},
    // IN over a subquery of the same client database
    {"SELECT COUNT(*) FROM [ORVAP_A].dbo.De_Pedimento WHERE Pex_Consecutivo IN (SELECT Pex_Consecutivo FROM "
     "[ORVAP_A].dbo.De_Pedimento WHERE De_Pedimento.ClP_Clave = 'A1') AND Pex_Folio <> ''",
     "1"},
    // Eight-digit codes are text where the column is text, in = and IN alike
    {"SELECT COUNT(*) FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Fraccion = '39021001'", "1"},
    {"SELECT COUNT(*) FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Fraccion IN ('10061001', '20240112')", "1"},
    {"SELECT COUNT(*) FROM (SELECT Fra_Fraccion AS F FROM ORVAP_A..Ca_FArancelaria) AS T WHERE F = '10061001'", "1"},
    // N'...' as the statement's last token
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE ClP_Clave <> N'R1'", "2"},
    // date texts compared with date-times: IN, with a time, day first, NOT
    // BETWEEN, and through a derived table's alias (known only at run time)
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago IN ('20240131', '20240115')", "2"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago >= '20240131 00:00'", "2"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago = '31/01/2024'", "1"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago NOT BETWEEN '20240101' AND '20240131'", "1"},
    {"SELECT COUNT(*) FROM (SELECT Pex_FechaPago AS F FROM ORVAP_A..De_Pedimento) AS T WHERE F <= '20240131'", "2"},
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE ISNULL(Pex_FechaPagoR1, '') = ''", "2"},
    // trailing blanks never decide a comparison of text
    {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_Folio = '4000001   '", "1"},
    {"SELECT COUNT(*) FROM (SELECT Pex_Folio AS X FROM ORVAP_A..De_Pedimento) AS T WHERE X = '4000001 '", "1"},
    // LIKE with character classes, letters in either case, an escape
    {"SELECT COUNT(*) FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Fraccion LIKE '[4]%'", "2"},
    {"SELECT COUNT(*) FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Fraccion LIKE '[^34]%'", "1"},
    {"SELECT COUNT(*) FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Fraccion LIKE '[1-3]_0%'", "2"},
    {"SELECT COUNT(*) FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Descripcion LIKE 'LLANTAS R%'", "1"},
    {"SELECT CASE WHEN N'ÁLAMO' LIKE 'ál%' THEN 'S' ELSE 'N' END", "S"},
    {"SELECT CASE WHEN 'a[b%' LIKE 'a![b!%' ESCAPE '!' THEN 'S' ELSE 'N' END", "S"},
    // comments and literals that look like syntax are left alone
    {"SELECT 'TOP 5 [x].dbo.y + :z' -- :comentario\n", "TOP 5 [x].dbo.y + :z"},
};

TEST_F(DbTranslatorTest, EveryConstructRunsWithTheSqlServerResult) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tsql);
    std::string got;
    try {
      got = scalar(*conn_, c.tsql);
    } catch (const DbError& e) {
      got = std::string("<error: ") + e.what() + ">";
    }
    std::string translated;
    try {
      translated = TsqlTranslator("ORVAP_main").translateText(c.tsql);
    } catch (const DbError& e) {
      translated = e.what();
    }
    EXPECT_EQ(got, c.expected) << "traducido: " << translated;
  }
}

// Fault: a literal compared with ISNULL(code, '') or with a CASE over
// date-time columns went through a run-time conversion on every row (and
// kept an IN list from being a constant one), although the columns' types
// settle it when the statement is translated.
TEST(DbTranslatorClasses, LiteralsComparedWithIsNullAndCaseAreConvertedOnce) {
  auto classify = [](std::string_view name) {
    if (name == "Fecha" || name == "FechaR1") return ColumnClass::DateTime;
    if (name == "Clave" || name == "Equipo") return ColumnClass::NotDateTime;
    return ColumnClass::Unknown;
  };
  TsqlTranslator translator("ORVAP_main", classify);
  struct Case {
    const char* tsql;
    const char* expectedPart;  // in the translation
  } cases[] = {
      {"SELECT 1 FROM T WHERE ISNULL(Equipo, 'N') NOT IN ('S ', 'X')", "NOT IN ('S', 'X')"},
      {"SELECT 1 FROM T WHERE COALESCE(Equipo, Clave, NULL) = 'A1'", "= 'A1'"},
      {"SELECT 1 FROM T WHERE (CASE WHEN Clave = 'R1' THEN FechaR1 ELSE Fecha END) >= '20240115'",
       ">= '2024-01-15 00:00:00'"},
      {"SELECT 1 FROM T WHERE CASE WHEN Clave = 'R1' THEN Equipo ELSE '' END <> 'S'", "<> 'S'"},
      // Undecided: a column of unknown type, a CASE mixing text and date-times.
      {"SELECT 1 FROM T WHERE ISNULL(Otra, '') = 'S'", "tsql_compared("},
      {"SELECT 1 FROM T WHERE CASE WHEN Clave = 'R1' THEN Equipo ELSE Fecha END = 'S'", "tsql_compared("},
      {"SELECT 1 FROM T WHERE CASE WHEN Clave = 'R1' THEN Fecha ELSE '20240101' END = '20240115'", "tsql_compared("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tsql);
    std::string translated = translator.translateText(c.tsql);
    EXPECT_NE(translated.find(c.expectedPart), std::string::npos) << translated;
    if (std::string_view(c.expectedPart) != "tsql_compared(") {
      EXPECT_EQ(translated.find("tsql_compared("), std::string::npos) << translated;
    }
  }
}

TEST_F(DbTranslatorTest, MultiDatabaseStatementOverClientDatabases) {
  // The statement builder's shape: one part per database, UNION ALL.
  Query q(conn_);
  q.open(
      "SELECT PedimentoCompl, Pex_FechaPago FROM (\r\n"
      "SELECT De_Pedimento.Adu_AduanaSecc+'-'+De_Pedimento.AgP_Patente+'-'+De_Pedimento.Pex_Folio AS "
      "PedimentoCompl, CASE WHEN ClP_Clave = 'R1' THEN Pex_FechaPagoR1 ELSE Pex_FechaPago END AS Pex_FechaPago "
      "FROM [ORVAP_A].dbo.De_Pedimento WHERE ISNULL(Pex_Equipo,'N') <> 'S'\r\n UNION ALL \r\n"
      "SELECT De_Pedimento.Adu_AduanaSecc+'-'+De_Pedimento.AgP_Patente+'-'+De_Pedimento.Pex_Folio AS "
      "PedimentoCompl, CASE WHEN ClP_Clave = 'R1' THEN Pex_FechaPagoR1 ELSE Pex_FechaPago END AS Pex_FechaPago "
      "FROM [ORVAP_B].dbo.De_Pedimento WHERE ISNULL(Pex_Equipo,'N') <> 'S'\r\n) AS Tabla  WHERE Pex_FechaPago >= "
      "'20240101' AND Pex_FechaPago <= '20240131' ORDER BY PedimentoCompl");
  std::vector<std::string> got;
  for (; !q.eof(); q.next()) got.push_back(q.field(0).asString());
  EXPECT_EQ(got, (std::vector<std::string>{"240-3456-4000001", "800-9999-4000007"}));
  // The CASE column has no declared type: its date-time texts make it a date-time field.
  EXPECT_EQ(q.fieldByName("Pex_FechaPago").dataType(), FieldType::DateTime);
}

TEST_F(DbTranslatorTest, ParametersAreBoundNeverSpliced) {
  Query q(conn_);
  q.setSQL("SELECT COUNT(*) AS N FROM ORVAP_A..De_Pedimento WHERE Pex_Folio = :Folio OR Pex_Desc = :folio");
  ASSERT_EQ(q.params().size(), 1u);  // one name in two cases: one parameter
  q.paramByName("FOLIO") = "4000001' OR '1'='1";
  q.open();
  EXPECT_EQ(q.fieldByName("n").asInteger(), 0);
  q.close();
  q.paramByName("Folio") = "tres";
  q.open();
  EXPECT_EQ(q.field(0).asInteger(), 1);  // matched through the second occurrence
}

TEST_F(DbTranslatorTest, DateParametersCompareAsDateTimes) {
  // A period ending 2024-01-31 holds 2024-01-31 00:00 and not 17:45 that day,
  // whether the end comes as a DateTime or as 'yyyymmdd' text.
  for (Value end : {Value(DateTime::fromDate(2024, 1, 31)), Value("20240131"), Value("2024-01-31"), Value("31/01/2024"),
                    Value("20240131 00:00")}) {
    SCOPED_TRACE(end.toString());
    Query q(conn_);
    q.setSQL(
        "SELECT Pex_Consecutivo FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago >= :Ini AND Pex_FechaPago <= :Fin "
        "ORDER BY Pex_Consecutivo");
    q.paramByName("Ini") = DateTime::fromDate(2024, 1, 1);
    q.paramByName("Fin") = end;
    q.open();
    std::vector<std::int64_t> ids;
    for (; !q.eof(); q.next()) ids.push_back(q.field(0).asInt64());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));
  }
}

TEST_F(DbTranslatorTest, TextParametersAreReadAsTheOtherSideReadsThem) {
  // Regression: bound eight-digit text starting with 1 or 2 was bound as a date.
  struct {
    const char* where;
    Value value;
    const char* count;
  } cases[] = {
      {"FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Fraccion = :V", Value("10061001"), "1"},
      {"FROM ORVAP_A..Ca_FArancelaria WHERE Fra_Fraccion IN (:V, '0')", Value("10061001"), "1"},
      {"FROM ORVAP_A..De_Pedimento WHERE Pex_Folio = :V", Value("4000002  "), "1"},
      {"FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago = :V", Value("15/01/2024"), "1"},
      {"FROM (SELECT Pex_FechaPago AS F FROM ORVAP_A..De_Pedimento) AS T WHERE F BETWEEN :V AND '20240131'",
       Value("20240115"), "2"},
      {"FROM (SELECT Fra_Fraccion AS F FROM ORVAP_A..Ca_FArancelaria) AS T WHERE :V = F", Value("39021001"), "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(scalar(*conn_, std::string("SELECT COUNT(*) ") + c.where, Params{{"V", c.value}}), c.count);
  }
}

TEST_F(DbTranslatorTest, WhatTheEngineCannotRunAsSqlServerFailsNamingIt) {
  // Each of these once answered rows (or NULL) that SQL Server would not.
  struct {
    const char* tsql;
    Params params;
    const char* named;
  } cases[] = {
      {"SELECT FORMAT(Pex_FechaPago, 'dd/MM/yyyy') FROM ORVAP_A..De_Pedimento", {}, "FORMAT"},
      {"SELECT @Nada AS X", {}, "@Nada"},
      {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago >= 'enero'", {}, "'enero'"},
      {"SELECT COUNT(*) FROM ORVAP_A..De_Pedimento WHERE Pex_FechaPago <= :F", {{"F", "2024-13-01"}}, "'2024-13-01'"},
      {"SELECT COUNT(*) FROM (SELECT Pex_FechaPago AS F FROM ORVAP_A..De_Pedimento) AS T WHERE F = 'mañana'",
       {},
       "'mañana'"},
      // a placeholder left over from a parameter whose name starts another's
      {"SELECT :ApiParam1 AS Desde, :ApiParam1Fin AS Hasta", {{"ApiParam1", "20240101"}}, ":ApiParam1Fin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tsql);
    try {
      std::string got = scalar(*conn_, c.tsql, c.params);
      ADD_FAILURE() << "sin error; respondió " << got;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

TEST_F(DbTranslatorTest, IfObjectIdDropsAnExistingTableOnly) {
  conn_->execSQL("CREATE TABLE tmp_ConsSATBomVorn (Consecutivo INTEGER PRIMARY KEY)");
  Params p{{"Tabla", "dbo.tmp_ConsSATBomVorn"}};
  conn_->execSQL("IF OBJECT_ID(:Tabla, 'U') IS NOT NULL DROP TABLE dbo.[tmp_ConsSATBomVorn]", p);
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM sys.tables WHERE name = 'tmp_ConsSATBomVorn'"), "0");
  // A second time finds no table and does nothing.
  EXPECT_NO_THROW(conn_->execSQL("IF OBJECT_ID(:Tabla, 'U') IS NOT NULL DROP TABLE dbo.[tmp_ConsSATBomVorn]", p));
}

TEST_F(DbTranslatorTest, UnknownDatabaseGivesTheEngineMessage) {
  try {
    scalar(*conn_, "SELECT COUNT(*) FROM [ORVAP_Ausente].dbo.De_Pedimento");
    FAIL() << "sin error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("ORVAP_Ausente"), std::string::npos) << e.what();
    EXPECT_NE(e.engineMessage().find("does not exist"), std::string::npos);
  }
}

}  // namespace
}  // namespace orva::db::test
