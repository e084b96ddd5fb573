#include "api/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/TAPIHandler.h"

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
  };
  for (const auto& c : cases) {
    std::string json, inner;
    appendJsonString(json, c.in);
    appendJsonInner(inner, c.in);
    EXPECT_EQ(json, c.json) << c.in;
    EXPECT_EQ(inner, c.inner) << c.in;
  }
}

TEST(ApiStatementRules, FilterPathSegmentsAndPlaceholders) {
  struct Case {
    const char* sql;
    bool allowed;
  } cases[] = {
      {"  select a from t  ", true},       {"WITH X AS (SELECT 1 AS N) SELECT N FROM X", true},
      {"EXECUTE dbo.P @A", true},          {"EXEC TR_X 'a'", true},
      {"SELECT\tA FROM T", false},         {"SELECT * FROM T WHERE Nota = 'DELETE ME'", false},
      {"SELECT * FROM T_UPDATE X", false},  // "UPDATE " inside a longer name
      {"-- c\r\nSELECT 1", false},         {"SET NOCOUNT ON SELECT 1", false},
      {"SELECT 1; DROP TABLE T", false},   {"", false},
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

}  // namespace
}  // namespace orva::api
