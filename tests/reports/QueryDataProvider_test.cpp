// Report datasets read through the data layer (SQLite database files).
#include "reports/QueryDataProvider.h"

#include <gtest/gtest.h>

#include "platform/db/DbFixture.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportTestSupport.h"
#include "support/TestSupport.h"

namespace orva::reports {
namespace {

using report::Value;

// Each row pairs a database value with the engine value toReportValue must give. 9007199254740991
// is 2^53−1, the largest integer a double holds exactly, so it must arrive unchanged as an
// integer.
TEST(QueryDataProvider, ValuesBecomeTheEngineKindsAndDecimalsKeepTheirDigits) {
  struct Case {
    db::Value in;
    Value out;
  };
  // Decimals choose their kind by their digits. 1234567.12345678 has 15 significant digits and
  // 0.1000 reduces to 0.1, so both become doubles. -9007199254740993 has no fraction but is
  // −(2^53+1), past a double's exact integers, so it stays text.
  const Case cases[] = {
      {db::Value(), Value()},
      {db::Value(std::int64_t{9007199254740991}), Value(9007199254740991LL)},
      {db::Value(true), Value(true)},
      {db::Value(0.25), Value(0.25)},
      {db::Value("Ñandú"), Value("Ñandú")},
      {db::Value(db::DateTime{2024, 2, 1, 13, 45, 10, 250}), Value(report::DateTime{2024, 2, 1, 13, 45, 10, 250})},
      // 15 significant digits: a number that shows the same digits.
      {db::Value(*db::Decimal::parse("1234567.12345678")), Value(1234567.12345678)},
      {db::Value(*db::Decimal::parse("0.1000")), Value(0.1)},
      // Beyond what a double keeps: the exact digits as text.
      {db::Value(*db::Decimal::parse("12345678901234567890.12345678")), Value("12345678901234567890.12345678")},
      {db::Value(*db::Decimal::parse("-9007199254740993")), Value("-9007199254740993")},
  };
  // Streaming c.in.toString() labels a failing row with its input.
  for (const Case& c : cases) EXPECT_EQ(toReportValue(c.in), c.out) << c.in.toString();
  // A wide decimal still computes as a number in expressions.
  EXPECT_DOUBLE_EQ(toReportValue(db::Value(*db::Decimal::parse("12345678901234567890.5"))).toNumber(),
                   12345678901234567890.5);
}

// Regression: date-times lost their milliseconds on the way into the engine
// and back into a parameter, so two instants of the same second compared
// equal and a bound period ended 999 ms early or late.
TEST(QueryDataProvider, EngineValuesBindBackAsTheDatabaseValuesTheyCameFrom) {
  // Each row checks the round trip toDbValue(toReportValue(value)) as a whole, so a loss in either
  // direction shows up in bound.
  struct Case {
    db::Value value;
    db::Value bound;  // what the engine's value binds as
  };
  // Traced: "1234.00000" reads as the double 1234, which is whole, so it binds as the integer
  // 1234. The trailing spaces in "Ñandú  " and the empty string come back unchanged, so text is
  // neither trimmed nor turned into NULL.
  const Case cases[] = {
      {db::Value(), db::Value()},
      {db::Value(db::DateTime{2024, 2, 29, 23, 59, 59, 997}), db::Value(db::DateTime{2024, 2, 29, 23, 59, 59, 997})},
      {db::Value(db::DateTime{1900, 1, 1, 0, 0, 0, 1}), db::Value(db::DateTime{1900, 1, 1, 0, 0, 0, 1})},
      {db::Value(std::int64_t{-42}), db::Value(std::int64_t{-42})},
      {db::Value(true), db::Value(true)},
      {db::Value(0.5), db::Value(0.5)},
      // A decimal that a double shows whole binds as the integer or double it reads as.
      {db::Value(*db::Decimal::parse("1234.00000")), db::Value(std::int64_t{1234})},
      {db::Value(*db::Decimal::parse("0.25")), db::Value(0.25)},
      // A wide decimal travels as the text of its digits.
      {db::Value(*db::Decimal::parse("12345678901234567890.12345678")), db::Value("12345678901234567890.12345678")},
      {db::Value("Ñandú  "), db::Value("Ñandú  ")},
      {db::Value(""), db::Value("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString());
    EXPECT_EQ(toDbValue(toReportValue(c.value)), c.bound);
  }
  // Two instants of the same second stay apart in the engine (groups, Min, Max).
  const Value a = toReportValue(db::Value(db::DateTime{2024, 3, 1, 8, 0, 0, 100}));
  // 100 ms and 900 ms fall in the same second, so these two would compare equal if milliseconds
  // were dropped.
  const Value b = toReportValue(db::Value(db::DateTime{2024, 3, 1, 8, 0, 0, 900}));
  EXPECT_NE(a, b);
  EXPECT_LT(a.dateTime(), b.dateTime());
  EXPECT_EQ(a.toText(), "01/03/2024 08:00:00");  // texts show seconds, as before
}

// Each test object has its own folder_, filled in SetUp with an ORVAP_main database holding a Mov
// table and a connection to it. The table has three rows: two in March 2024 and one on 2 April.
class QueryDataProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", R"(
      CREATE TABLE Mov (Folio VARCHAR(10), Fecha DATETIME, Cantidad DECIMAL(18,5), Renglon INTEGER);
      INSERT INTO Mov VALUES ('P-0001', '2024-03-01 00:00:00', 1234.50000, 1);
      INSERT INTO Mov VALUES ('P-0002', '2024-03-15 10:30:00', 0.10000, 2);
      INSERT INTO Mov VALUES ('P-0003', '2024-04-02 00:00:00', 99.00000, 3);
    )");
    conn_ = folder_.connect();
  }
  db::test::DbFolder folder_;
  // Declared after folder_, conn_ is destroyed before it when the fixture ends.
  std::unique_ptr<db::Connection> conn_;
};

TEST_F(QueryDataProviderTest, ParametersAreBoundByNameInAnyCaseAndRowsReadForward) {
  // The placeholders are spelled :FECHAINI, :fechafin and :Sobra, while open passes FechaIni,
  // FechaFin and Sobra, so the match must ignore case.
  QueryDataSource source(*conn_, "Command",
                         "SELECT Folio, Fecha, Cantidad FROM Mov WHERE Fecha >= :FECHAINI AND Fecha <= :fechafin "
                         "AND Folio <> :Sobra ORDER BY Fecha");
  // NoEsta matches no placeholder and must be accepted without error. The range 1 March 00:00:00
  // to 31 March 23:59:59 takes P-0001, whose date equals the start under >=, and P-0002. It leaves
  // out P-0003 of 2 April.
  source.open({{"FechaIni", Value(report::DateTime{2024, 3, 1})},
               {"FechaFin", Value(report::DateTime{2024, 3, 31, 23, 59, 59})},
               {"Sobra", Value("X")},
               {"NoEsta", Value(1)}});
  ASSERT_EQ(source.fieldNames(), (std::vector<std::string>{"Folio", "Fecha", "Cantidad"}));
  std::vector<std::string> rows;
  while (source.next())
    rows.push_back(source.value(0).toText() + " " + source.value(1).toText() + " " + source.value(2).toText());
  // Worked texts: a midnight date-time prints as the date alone, while 10:30 prints with its time.
  // DECIMAL 1234.50000 and 0.10000 drop their trailing zeros as 1234.5 and 0.1.
  EXPECT_EQ(rows, (std::vector<std::string>{"P-0001 01/03/2024 1234.5", "P-0002 15/03/2024 10:30:00 0.1"}));
  // next stays false once the last row has been read.
  EXPECT_FALSE(source.next());
  // Opening again starts over with the new values.
  source.open({{"FechaIni", Value(report::DateTime{2024, 4, 1})},
               {"FechaFin", Value(report::DateTime{2024, 4, 30})},
               {"Sobra", Value("X")}});
  // Only P-0003, dated 2 April, lies in the April range, so it must be the first row read after
  // reopening.
  ASSERT_TRUE(source.next());
  EXPECT_EQ(source.value(0), Value("P-0003"));
  source.close();
  EXPECT_FALSE(source.active());
}

// dataSource itself rejects a dataset without a statement. A bad statement is accepted there and
// fails only when the source opens.
TEST_F(QueryDataProviderTest, FailuresNameTheDatasetInSpanish) {
  QueryDataProvider provider(*conn_);
  report::DatasetDef none;
  none.name = "Descargas";
  try {
    provider.dataSource(none);
    FAIL() << "a dataset without statement gave a source";
  } catch (const report::ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Descargas\" de la plantilla no tiene enunciado"), std::string::npos);
  }
  report::DatasetDef bad;
  bad.name = "Command";
  bad.statement = "SELECT Nada FROM TablaQueNoExiste";
  // No throw here: the statement only fails once open runs it.
  auto source = provider.dataSource(bad);
  try {
    source->open({});
    FAIL() << "a failing statement opened";
  } catch (const report::ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("No se pudieron leer los datos de \"Command\""), std::string::npos)
        << e.what();
  }
}

TEST_F(QueryDataProviderTest, TheEngineExportsRowsOfTheDatabaseWithTheirFormats) {
  report::Template t = report::Template::parse(R"(<report>
    <dataset name="Command" description="Main">
      <statement><![CDATA[SELECT Folio, Fecha, Cantidad FROM Mov WHERE Fecha >= :FechaIni ORDER BY Folio]]></statement>
      <parameter name="FechaIni" type="date"/>
    </dataset>
    <masterData dataset="Command" height="5">
      <text x="0" y="0" width="190" height="5" format="#,##0.000">[Command.Folio] [Command.Cantidad] [Command.Fecha]</text>
    </masterData>
    <reportSummary height="5">
      <text x="0" y="0" width="190" height="5" format="#,##0.00">Total [Sum(Command.Cantidad)]</text>
    </reportSummary>
  </report>)");
  // The value set on the template's parameter is what binds to :FechaIni in the statement.
  t.dataset("Command")->parameter("FechaIni")->value = Value(report::DateTime{2024, 3, 10});
  QueryDataProvider provider(*conn_);
  report::FunctionTable functions;
  orva::test::TempDir dir;
  const std::string pdf = (dir.path() / "datos.pdf").string();
  report::ReportEngine(functions).exportPdf(t, provider, report::ReportRun{}, pdf);
  const std::string text = report::test::pdfText(pdf);
  EXPECT_EQ(text.find("P-0001"), std::string::npos) << text;
  EXPECT_NE(text.find("P-0002 0.100 15/03/2024 10:30:00"), std::string::npos) << text;
  EXPECT_NE(text.find("P-0003 99.000 02/04/2024"), std::string::npos) << text;
  EXPECT_NE(text.find("Total 99.10"), std::string::npos) << text;
}

}  // namespace
}  // namespace orva::reports
