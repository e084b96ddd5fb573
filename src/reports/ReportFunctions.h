// The functions that this module adds to the report engine, so that report
// templates can call them: text cutting and replacing, rounding and truncating
// of amounts, the report's and the system's names, and amounts in Spanish
// words.
//
// Each is a plain function that any thread may call. UserFunction dispatches
// on the upper-case name the way the engine calls it; registerReportFunctions
// puts all eight into an engine function table under the category
// "Funciones ORVA". Argument conversions that fail (a text that is not a
// number where a number is expected) raise report::ReportError, which ends
// the report's preparation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/FunctionTable.h"
#include "platform/report/Value.h"

namespace orva::reports {

// Every occurrence of OLdValue in S, found without regard to case (ASCII and
// accented Latin letters), replaced by NewValue; replaced text is not searched
// again. An empty OLdValue returns S unchanged.
std::string Replace(std::string_view S, std::string_view OLdValue, std::string_view NewValue);

// The last / first QtyChr characters of S (characters, not bytes); all of S
// when QtyChr is at least its length, "" when QtyChr is 0 or negative.
std::string Right(std::string_view S, long long QtyChr);
std::string Left(std::string_view S, long long QtyChr);

// Integer part (toward zero) of Value × 10^Decimals + 0.5, divided by the
// factor, in extended precision; Decimals of 0 or less use factor 1. Not
// symmetric for negative values: Rounder(-2.5, 0) is -2.
double Rounder(double Value, long long Decimals);

// Cuts the decimal digits of Value (its shortest numeral of at most 15
// significant digits) after Decimals digits: Truncate(1.15, 2) is 1.15,
// Truncate(-1.56, 1) is -1.5.
double Truncate(double Value, long long Decimals);

// The amount in Spanish words, in capitals, with the cents as "nn/100" and the
// currency text when EsMoneda ("PESOS ... M.N." when MonedaNacional, else
// "DLLS"). The amount is taken with four decimals. Every result starts with a
// blank and keeps its trailing blank. Spells amounts below one billion, and
// thousands of millions up to 999 999 999 999 ("DOS MIL MILLONES"); larger
// amounts are written as their figure with "," between thousands
// (" 1,000,000,000,000 PESOS 00/100 M.N. "), so a report never stops on an
// amount. A negative amount is " MENOS" followed by its absolute value; an
// amount that is not a finite number gives "". Never throws. (The report
// function also gives "" for a NULL amount.)
std::string CantidadALetra(double curCantidad, bool MonedaNacional, bool EsMoneda);

// The text "WEB".
std::string NombreSys();

// Runs the function named MethodName (upper case, compared exactly with
// "REPLACE", "RIGHT", "LEFT", "REPORTNAME", "ROUNDER", "TRUNCATE",
// "NOMBRESYS", "CANTIDADALETRA") on Params in declaration order; any other
// name gives std::nullopt. Too few arguments raise report::ReportError.
std::optional<report::Value> UserFunction(std::string_view MethodName, const std::vector<report::Value>& Params,
                                          const report::FunctionContext& context);

// Adds the eight functions, with their declaration texts and descriptions.
void registerReportFunctions(report::FunctionTable& table);

}  // namespace orva::reports
