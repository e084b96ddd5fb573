#include "api/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "api/AnswerSpool.h"
#include "api/TAPIHandler.h"
#include "platform/db/DataAccess.h"
#include "support/TestSupport.h"

namespace orva::api {
namespace {

TEST(ApiJsonText, NumbersUseFifteenDigitsAndExponentsBelowOneHundredThousandth) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {3, "3"},
      {-2.5, "-2.5"},
      {364.306, "364.306"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {0.00001, "0.00001"},
      {0.0000015, "1.5E-6"},
      {1e-10, "1E-10"},
      {123456789012345, "123456789012345"},
      {1234567890123456, "1.23456789012346E15"},
      {1e20, "1E20"},
      {-0.000025, "-0.000025"},
      {12345678.1234, "12345678.1234"},
      // Exactly halfway at the 15th digit: half to even, as printf does.
      {12345678901234.25, "12345678901234.2"},
      {12345678901234.75, "12345678901234.8"},
      {999999999999999.9, "1E15"},  // rounds up into the next power of ten
      {0.1 * 3, "0.3"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(appendJsonNumber(out, c.value));
    EXPECT_EQ(out, c.text) << c.value;
  }
  std::string out;
  EXPECT_FALSE(appendJsonNumber(out, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(appendJsonNumber(out, std::nan("")));
  EXPECT_EQ(out, "");
}

// Numbers are written from their shortest digits when those are 15 or
// fewer: the text must still be the value rounded to 15 digits, as the fixed
// 15-digit conversion gives it, for every kind of double.
TEST(ApiJsonText, NumbersAreTheFifteenDigitRoundingForEveryKindOfDouble) {
  std::mt19937_64 random(20261216);
  std::vector<double> values = {0.1,
                                2.675,
                                1e15 - 1,
                                1e15,
                                9007199254740993.0,
                                5e-324,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                0.000014999999999999999,
                                123456789.12345678};
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
    values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000000) - 1000000000) / 10000);
    values.push_back(static_cast<double>(random() % 100000) * 3.14159);
    values.push_back(std::pow(10.0, std::uniform_real_distribution<double>(-6, 16)(random)));
  }
  for (double v : values) {
    std::string out;
    ASSERT_TRUE(appendJsonNumber(out, v));
    char reference[40];
    std::snprintf(reference, sizeof reference, "%.14e", v);
    // The same 15-digit decimal reads back as the same double, and no text
    // carries more than 15 significant digits.
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), std::strtod(reference, nullptr)) << out << " for " << reference;
    std::string digits;
    for (char c : out.substr(0, out.find('E')))
      if (c >= '0' && c <= '9') digits.push_back(c);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    digits.erase(digits.find_last_not_of('0') + 1);
    EXPECT_LE(digits.size(), 15u) << out;
  }
}

TEST(ApiJsonText, StringsArePlainAsciiAndInnerTextOnlyEscapesQuotesBackslashAndControls) {
  struct Case {
    std::string in;
    const char* json;
    const char* inner;
  } cases[] = {
      {"a/b", R"("a\/b")", "a/b"},
      {"\"q\" \\", R"("\"q\" \\")", R"(\"q\" \\)"},
      {"\b\t\n\f\r\x01", R"("\b\t\n\f\r\u0001")", R"(\u0008\u0009\u000A\u000C\u000D\u0001)"},
      {"\xC3\xB1\xE2\x82\xAC", R"("\u00F1\u20AC")", "\xC3\xB1\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {"\x7F", "\"\x7F\"", "\x7F"},  // DEL is below 128: written as it is
      {"a\xFFz\xC3", R"("a\uFFFDz\uFFFD")", "a\xFFz\xC3"},
      {"\xC1\x81 \xC3", R"("\uFFFD\uFFFD \uFFFD")", "\xC1\x81 \xC3"},  // overlong, cut at the end
      {std::string("a\0b", 3), R"("a\u0000b")", R"(a\u0000b)"},
  };
  for (const auto& c : cases) {
    std::string json, inner;
    appendJsonString(json, c.in);
    appendJsonInner(inner, c.in);
    EXPECT_EQ(json, c.json) << c.in;
    EXPECT_EQ(inner, c.inner) << c.in;
  }
  // Longer than a buffer of the writer's, with escapes across its end.
  std::string json = "[";
  appendJsonString(json, std::string(700, 'x') + "\xC3\xB1" + std::string(505, '/') + "\xF0\x9F\x98\x80");
  std::string slashes;
  for (int i = 0; i < 505; ++i) slashes += R"(\/)";
  EXPECT_EQ(json, "[\"" + std::string(700, 'x') + R"(\u00F1)" + slashes + R"(\uD83D\uDE00")");
}

TEST(ApiStatementRules, FilterPathSegmentsAndPlaceholders) {
  struct Case {
    const char* sql;
    bool allowed;
  } cases[] = {
      {"  select a from t  ", true},
      {"WITH X AS (SELECT 1 AS N) SELECT N FROM X", true},
      {"EXECUTE dbo.P @A", true},
      {"EXEC TR_X 'a'", true},
      {"SELECT\tA FROM T", false},
      {"SELECT * FROM T WHERE Nota = 'DELETE ME'", false},
      {"SELECT * FROM T_UPDATE X", false},  // "UPDATE " inside a longer name
      {"-- c\r\nSELECT 1", false},
      {"SET NOCOUNT ON SELECT 1", false},
      {"SELECT 1; DROP TABLE T", false},
      {"", false},
      // Keywords end at any white space, a comment, a quoted name or ';'.
      {"SELECT 1 AS a; DELETE\tFROM t", false},
      {"SELECT 1 AS a; DELETE/**/FROM t", false},
      {"SELECT 1 AS a;\nUPDATE\nt SET a = 1", false},
      {"SELECT 1 AS a; INSERT--x\nINTO t VALUES (1)", false},
      {"SELECT 1 AS a; DROP[t]", false},
      {"SELECT 1 AS a; TRUNCATE\r\nTABLE t", false},
      {"EXEC sp_executesql N'DELETE\tFROM t'", false},
      {"SELECT 1; DELETE", false},
      // Longer words that merely begin with a keyword stay allowed.
      {"SELECT Updated, Deleted_At, CreatedBy FROM T", true},
  };
  for (const auto& c : cases) EXPECT_EQ(TAPIHandler::IsSQLAllowed(c.sql), c.allowed) << c.sql;

  EXPECT_EQ(TAPIHandler::GetPathSegment("/api//reportes//12?x=/y", 2), "12");
  EXPECT_EQ(TAPIHandler::GetPathSegment("/api/Reportes", 1), "Reportes");
  EXPECT_EQ(TAPIHandler::GetPathSegment("/api/reportes/", 2), "");

  std::vector<TAPIHandler::ProvidedParam> bindings;
  std::string sql = TAPIHandler::ReplaceParams("SELECT @FechaIni, @FechaFin, @FechaIni, @fechaini",
                                               {{"FechaIni", "1"}, {"FechaFin", "2"}, {"Otro", "3"}}, bindings);
  EXPECT_EQ(sql, "SELECT :ApiParam1, :ApiParam2, :ApiParam1, @fechaini");
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[1].name, "ApiParam2");
  EXPECT_EQ(bindings[1].value, "2");
}

// Dates go into the answer without printf; the text must stay DateTime's own.
// The rows come forward-only in small row sets, read in turn or ahead, so
// that text read into the reused space of one set never shows another set's
// bytes. Some texts fill much of the writer's row buffer or pass it.
TEST(ApiJsonText, ForwardRowsAndDatesAreWrittenAsTheValuesRead) {
  test::TempDir tmp;
  test::execSqlite(tmp.path() / "ORVAP_main.db",
                   "CREATE TABLE T (I INTEGER, F DATETIME, D DATE, S VARCHAR(80));"
                   "WITH N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 3000) "
                   "INSERT INTO T SELECT I, datetime('0001-01-01', '+' || (I * 1217) || ' days', '+' || "
                   "(I * 7919 % 86400) || ' seconds'), date('1899-12-30', '+' || (I * 3) || ' days'), "
                   "'fila ' || I || substr('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx', 1, I % 40) || "
                   "CASE WHEN I % 500 = 7 THEN replace(hex(zeroblob(1500 + I)), '00', '/') ELSE '' END FROM N;");
  auto textOf = [](int row) {
    return "fila " + std::to_string(row) + std::string(static_cast<std::size_t>(row % 40), 'x') +
           std::string(row % 500 == 7 ? static_cast<std::size_t>(1500 + row) : 0, '/');
  };
  db::Connection connection({"DriverID=SQLite", "Server=" + tmp.path().string(), "Database=ORVAP_main"});
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "read in turn");
    db::Query query(&connection);
    query.fetchOptions().mode = db::FetchMode::Forward;
    query.fetchOptions().rowsetSize = 97;
    query.fetchOptions().readAhead = ahead;
    query.open("SELECT I, F, D, S AS Descripcion_De_La_Mercancia_Declarada FROM T ORDER BY I");
    RowObjectWriter writer(query);
    int rows = 0;
    for (; !query.eof(); query.next(), ++rows) {
      std::string got = "[", expected = "[{\"I\":" + std::to_string(rows) + ",\"F\":";
      ASSERT_TRUE(writer.append(got));
      appendJsonString(expected, query.field(1).asDateTime().toSecondsString());
      expected += ",\"D\":";
      appendJsonString(expected, query.field(2).asDateTime().toDateString());
      expected += ",\"Descripcion_De_La_Mercancia_Declarada\":";  // a name longer than most
      appendJsonString(expected, textOf(rows));
      expected += "}";
      ASSERT_EQ(got, expected);
    }
    EXPECT_EQ(rows, 3001);
  }
}

// The 500 answer hides the server's paths; the log keeps them.
TEST(ApiStatementRules, PublicErrorDetailHidesServerPaths) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"No existe la base de datos X (archivo /srv/orva/db/X.db).", "No existe la base de datos X (archivo [ruta])."},
      {"No existe la carpeta de bases de datos: /srv/orva/db", "No existe la carpeta de bases de datos: [ruta]"},
      {"no se pudo abrir 'C:\\inetpub\\orva\\db' ahora", "no se pudo abrir '[ruta]' ahora"},
      {"no such table: Tabla\"rara\\x", "no such table: Tabla\"rara\\x"},
      {"near \"/\": syntax error", "near \"/\": syntax error"},
      {"a/b and 1 / 2", "a/b and 1 / 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(TAPIHandler::PublicErrorDetail(c.message), c.shown) << c.message;
  std::string longText(400, 'x');
  EXPECT_EQ(TAPIHandler::PublicErrorDetail(longText), std::string(300, 'x') + "...");
  // Cut on whole characters.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xB1";
  std::string shown = TAPIHandler::PublicErrorDetail(accents);
  EXPECT_EQ(shown, accents.substr(0, 300) + "...");
}

// Text beyond the memory bound goes to a file and comes back whole, in order,
// also when pieces are stored by the spool's own thread between direct
// appends.
TEST(ApiAnswerSpool, SpillsBeyondTheBoundAndReplaysTheSameBytes) {
  for (bool background : {false, true})
    for (std::size_t bound : {std::size_t(0), std::size_t(10), std::size_t(1) << 20}) {
      SCOPED_TRACE(std::string(background ? "background" : "direct") + ", bound " + std::to_string(bound));
      AnswerSpool spool(bound);
      std::string expected;
      for (int i = 0; i < 1000; ++i) {
        std::string part = "{\"fila\":" + std::to_string(i) + "},";
        expected += part;
        if (background && i % 3 != 0) {
          part += std::string(i % 7 == 0 ? 5000 : 0, 'x');  // pieces larger than one replayed piece too
          expected.append(i % 7 == 0 ? 5000 : 0, 'x');
          spool.appendInBackground(part);
          EXPECT_TRUE(part.empty());
        } else {
          spool.append(part);
        }
      }
      EXPECT_EQ(spool.size(), expected.size());
      // Pieces of a size that is not a multiple of the memory page.
      for (std::size_t pieceBytes : {std::size_t(4096), std::size_t(1000)}) {
        std::string got;
        std::size_t pieces = 0;
        ASSERT_TRUE(spool.replay(
            [&](std::string_view piece) {
              EXPECT_LE(piece.size(), pieceBytes);
              got.append(piece);
              ++pieces;
              return true;
            },
            pieceBytes));
        EXPECT_EQ(got, expected);
        EXPECT_GT(pieces, 1u);
      }
      // A receiver that stops ends the replay.
      EXPECT_FALSE(spool.replay([](std::string_view) { return false; }, 4096));
      spool.clear();
      EXPECT_EQ(spool.size(), 0u);
      EXPECT_TRUE(spool.replay([](std::string_view) { return false; }));
    }
}

// A full disk under the spool's file, whether the piece was stored directly
// or by the spool's thread: the error (in Spanish) comes out at the latest
// from finish(), which the answer calls before sending anything.
TEST(ApiAnswerSpool, AFullDiskIsASpanishErrorAtTheLatestFromFinish) {
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "direct");
    AnswerSpool spool(0, "", base::WriteFault{10000});
    std::string message;
    try {
      for (int i = 0; i < 10; ++i) {
        std::string piece(4000, 'x');
        if (background)
          spool.appendInBackground(piece);
        else
          spool.append(piece);
      }
      spool.finish();
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_NE(message.find("no queda espacio en el disco"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace orva::api
