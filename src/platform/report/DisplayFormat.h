// Display formats of text objects: how a number or a date found in a text is
// written.
//
// Number patterns: "0", "0.00", "#,##0.00", "$#,##0.00 USD": digits after the
// point fix the decimals (rounded half away from zero), a comma in the integer
// part groups thousands with commas, zeros set the least integer digits; text
// before and after the digits is kept. Date patterns use dd, d, mm, m, yyyy,
// yy, hh, nn, ss; other characters are kept. An empty pattern gives
// Value::toText.
#pragma once

#include <string>
#include <string_view>

#include "platform/report/Value.h"

namespace orva::report {

std::string formatNumber(double value, std::string_view pattern);
std::string formatDate(const DateTime& value, std::string_view pattern);
// The value as it is shown by a text object with these formats.
std::string formatValue(const Value& value, std::string_view numberPattern, std::string_view datePattern);

}  // namespace orva::report
