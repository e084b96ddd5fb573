/*
 * Checks the module's text and number functions directly against tables of worked cases, then the
 * same functions reached by name. That second path goes through UserFunction, which converts
 * engine values and dispatches on the exact upper-case name. It also goes through the
 * FunctionTable that registerReportFunctions fills. Table rows carry SCOPED_TRACE labels so a
 * failure names its input.
 */
#include "reports/ReportFunctions.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/report/ReportError.h"

namespace orva::reports {
namespace {

using report::Value;

// Matching ignores case even for accented letters, so "ÁRBOL" matches "árbol". An old value longer
// than the text, such as "PEDIMENTOS" in "Pedimento", finds nothing and leaves the text unchanged.
TEST(ReportFunctions, ReplaceIgnoresCaseAndDoesNotRescan) {
  struct Case {
    const char* s;
    const char* oldValue;
    const char* newValue;
    const char* expected;
  } cases[] = {
      {"Hola HOLA", "hola", "x", "x x"},
      {"aaa", "a", "aa", "aaaaaa"},  // replaced text is not searched again
      {"abc", "", "x", "abc"},       // empty old value: unchanged
      {"ÁRBOL árbol", "árbol", "pino", "pino pino"},
      {"Pedimento", "PEDIMENTOS", "x", "Pedimento"},
      {"a.b.c", ".", "", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(Replace(c.s, c.oldValue, c.newValue), c.expected);
  }
}

// Counts are clamped: zero or negative gives "", and a count past the length gives the whole
// string.
TEST(ReportFunctions, LeftAndRightCountCharactersWithinLimits) {
  EXPECT_EQ(Right("ABC", 5), "ABC");
  EXPECT_EQ(Right("ABC", 3), "ABC");
  EXPECT_EQ(Right("ABC", 2), "BC");
  EXPECT_EQ(Right("ABC", 0), "");
  EXPECT_EQ(Right("ABC", -1), "");
  EXPECT_EQ(Left("ABC", 0), "");
  EXPECT_EQ(Left("ABC", -3), "");
  EXPECT_EQ(Left("ABC", 2), "AB");
  EXPECT_EQ(Left("ABC", 9), "ABC");
  // Accented letters are one character each, never cut in half.
  EXPECT_EQ(Left("Año", 2), "Añ");
  EXPECT_EQ(Right("Además", 2), "ás");
}

TEST(ReportFunctions, RounderAddsHalfAndTruncatesInExtendedPrecision) {
  struct Case {
    double value;
    long long decimals;
    double expected;
  } cases[] = {
      {2.5, 0, 3},       {-2.5, 0, -2},    {-1.6, 0, -1}, {1.005, 2, 1},  // 1.005 lies below 1.005 in binary
      {1.2345, 2, 1.23}, {1.235, 2, 1.24}, {7.5, -2, 8},  {0.0, 3, 0},   {1234.5678, 3, 1234.568},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.decimals);
    EXPECT_DOUBLE_EQ(Rounder(c.value, c.decimals), c.expected);
  }
}

TEST(ReportFunctions, TruncateCutsDecimalDigitsNotBinaryValue) {
  struct Case {
    double value;
    long long decimals;
    double expected;
  } cases[] = {
      {1.15, 2, 1.15},  // a binary computation would give 1.14
      {2.789, 1, 2.7}, {-1.56, 1, -1.5}, {-0.56, 1, -0.5},           {3, 2, 3},           {0.0000012345, 6, 0.000001},
      {2.789, 0, 2},   {2.789, -1, 2},   {123456.789, 2, 123456.78}, {0.1 + 0.2, 1, 0.3}, {1e20, 2, 1e20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.decimals);
    EXPECT_DOUBLE_EQ(Truncate(c.value, c.decimals), c.expected);
  }
}

// The text has a leading blank, then the words. With moneda it adds "PESOS NN/100 M.N. " with a
// trailing blank when nacional, or "DLLS NN/100" without one otherwise. Cents take two digits, so
// 7.05 prints 05 and 1234567.891 prints 89.
TEST(ReportFunctions, CantidadALetraWorkedValues) {
  struct Case {
    double amount;
    bool nacional;
    bool moneda;
    const char* expected;
  } cases[] = {
      {1234.56, true, true, " UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS 56/100 M.N. "},
      {115, true, true, " CIENTO QUINCE PESOS 00/100 M.N. "},
      {100, true, true, " CIEN PESOS 00/100 M.N. "},
      {2500, false, true, " DOS MIL QUINIENTOS DLLS 00/100"},
      {45, true, false, " CUARENTA Y CINCO "},
      {1.5, true, true, " UN PESOS 50/100 M.N. "},
      {999999999.99, true, true,
       " NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS "
       "99/100 M.N. "},
      {1234567.891, true, true,
       " UN MILLON DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS SESENTA Y SIETE PESOS 89/100 M.N. "},
      {1000, false, false, " UN MIL "},
      {21000, false, false, " VEINTIUNO MIL "},
      {1000000, false, false, " UN MILLON "},
      {1001000, false, false, " UN MILLON UN MIL "},
      {101000000, false, false, " CIENTO UN MILLONES "},
      {16, false, false, " DIESISEIS "},
      {21, false, false, " VEINTIUNO "},
      {10, false, false, " DIEZ "},
      {20, false, false, " VEINTE "},
      {30, false, false, " TREINTA "},
      {101, false, false, " CIENTO UN "},
      {110, false, false, " CIENTO DIEZ "},
      {200, false, false, " DOSCIENTOS "},
      {5000000, false, false, " CINCO MILLONES "},
      {2000001, false, false, " DOS MILLONES UN "},
      {7.05, true, true, " SIETE PESOS 05/100 M.N. "},
      {2.999, true, true, " DOS PESOS 100/100 M.N. "},  // cents round up to a whole unit
      // Amounts not greater than one take the singular texts.
      {1, true, true, " UN UN PESO 00/100 M.N. "},
      {0.5, true, true, " UN PESO 50/100 M.N. "},
      {1, false, true, " UN UN DOLAR 00/100"},
      {0, false, false, " UN "},
      // Beyond the millions: thousands of millions instead of dropped digits.
      {2000000000, false, false, " DOS MIL MILLONES "},
      {1001000000, false, false, " UN MIL UN MILLONES "},
      {3500250000, false, false, " TRES MIL QUINIENTOS MILLONES DOSCIENTOS CINCUENTA MIL "},
      // Negative amounts spell their absolute value after " MENOS".
      {-45, true, false, " MENOS CUARENTA Y CINCO "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << (c.nacional ? " MN" : " USD") << (c.moneda ? " moneda" : ""));
    EXPECT_EQ(CantidadALetra(c.amount, c.nacional, c.moneda), c.expected);
  }
}

// Fault: a NULL amount printed " UN PESO 00/100 M.N. " (a false statement on a
// customs document), and an amount of 10^12 or more raised an error that ended
// the whole report.
TEST(ReportFunctions, CantidadALetraNeverStopsAReportNorInventsAnAmount) {
  // Calls go through UserFunction so that NULL and text amounts, which the double overload cannot
  // take, are covered too.
  report::FunctionContext context{"RepEntradasxPeriodo.fr3"};
  // Traced: NULL and infinity give "". Up to 999999999999.99 the amount is spelled out; from 10^12
  // on, its whole part prints as comma-grouped digits with the usual cents and currency text.
  // "1000000000000" given as text converts first and then follows the same rule.
  struct Case {
    Value amount;
    bool nacional;
    bool moneda;
    const char* expected;
  } cases[] = {
      {Value(), true, true, ""},
      {Value(), false, false, ""},
      {Value(999999999999.99), true, true,
       " NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL "
       "NOVECIENTOS NOVENTA Y NUEVE PESOS 99/100 M.N. "},
      {Value(1e12), true, true, " 1,000,000,000,000 PESOS 00/100 M.N. "},
      {Value(1234567890123.45), false, true, " 1,234,567,890,123 DLLS 45/100"},
      {Value(-2e12), true, false, " MENOS 2,000,000,000,000 "},
      {Value(1e20), true, true, " 100,000,000,000,000,000,000 PESOS 00/100 M.N. "},
      {Value(std::numeric_limits<double>::infinity()), true, true, ""},
      {Value("1000000000000"), true, true, " 1,000,000,000,000 PESOS 00/100 M.N. "},  // a number as text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount.toText() << (c.nacional ? " MN" : " USD")
                                    << (c.moneda ? " moneda" : ""));
    std::optional<Value> got;
    // ASSERT_NO_THROW stops at the first throwing row. got is optional, so a missing result fails
    // the comparison instead of passing as empty.
    ASSERT_NO_THROW(got = UserFunction("CANTIDADALETRA", {c.amount, Value(c.nacional), Value(c.moneda)}, context));
    EXPECT_EQ(got, Value(c.expected));
  }
}

// UserFunction converts the arguments itself: "3" becomes the count 3, NULL becomes "" for
// Replace, and "2.5" becomes 2.5, so ROUNDER gives 3.0.
TEST(ReportFunctions, UserFunctionDispatchesOnUpperCaseNames) {
  report::FunctionContext context{"RepSalidasTempxPeriodo.fr3"};
  EXPECT_EQ(UserFunction("REPORTNAME", {}, context), Value("RepSalidasTempxPeriodo.fr3"));
  EXPECT_EQ(UserFunction("NOMBRESYS", {}, context), Value("WEB"));
  EXPECT_EQ(UserFunction("LEFT", {Value("ABCDEF"), Value("3")}, context), Value("ABC"));      // integer from text
  EXPECT_EQ(UserFunction("REPLACE", {Value(), Value("a"), Value("b")}, context), Value(""));  // NULL is ""
  EXPECT_EQ(UserFunction("ROUNDER", {Value("2.5"), Value(0)}, context), Value(3.0));
  EXPECT_EQ(UserFunction("CANTIDADALETRA", {Value(45), Value(true), Value(false)}, context),
            Value(" CUARENTA Y CINCO "));
  // Exact comparison: only the engine's upper-case form matches; others give no value.
  EXPECT_EQ(UserFunction("Left", {Value("ABC"), Value(1)}, context), std::nullopt);
  EXPECT_EQ(UserFunction("NOEXISTE", {}, context), std::nullopt);
  // A failing conversion ends the preparation.
  EXPECT_THROW(UserFunction("ROUNDER", {Value("abc"), Value(2)}, context), report::ReportError);
  // LEFT with one argument, missing its count, throws just as a failed conversion does.
  EXPECT_THROW(UserFunction("LEFT", {Value("abc")}, context), report::ReportError);
}

// Unlike UserFunction, table lookup accepts any case: "left" and "CantidadALetra" both resolve.
// The expected 8 is the whole registered set.
TEST(ReportFunctions, RegisteredUnderTheirDeclarations) {
  report::FunctionTable table;
  registerReportFunctions(table);
  EXPECT_EQ(table.entries().size(), 8u);
  const auto* left = table.find("left");
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->declaration, "function Left(S: String; QtyChr: Integer): String");
  EXPECT_EQ(left->category, "Funciones ORVA");
  // call takes the arguments and an empty context and counts characters as Left does, so "Año" at
  // 2 keeps the ñ whole.
  EXPECT_EQ(left->call({Value("Año"), Value(2)}, {}), Value("Añ"));
  EXPECT_EQ(table.find("CantidadALetra")->description,
            "Devuelve el valor en letra, la variable \"EsMoneda\" indicara si se desea que se incluyan los decimales "
            "con el texto /M.N. o /DLLS.");
}

}  // namespace
}  // namespace orva::reports
