/*
 * Turns numbers and dates into display text following small pattern languages. formatNumber splits
 * the pattern into prefix, digit body and suffix, rounds, pads, groups and reassembles the number.
 * formatDate scans the pattern left to right, replacing tokens and copying every other character.
 * formatValue picks one of the two by the value's kind and uses Value::toText for anything else.
 */
#include "platform/report/DisplayFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orva::report {

std::string formatNumber(double value, std::string_view pattern) {
  // Empty patterns and NaN or infinite values skip the pattern.
  if (pattern.empty() || !std::isfinite(value)) return numberToText(value);
  std::size_t first = pattern.find_first_of("#0");
  // A pattern with no '#' or '0' is fixed text and is returned unchanged.
  if (first == std::string_view::npos) return std::string(pattern);
  std::size_t last = pattern.find_last_of("#0");
  std::string_view prefix = pattern.substr(0, first);
  std::string_view body = pattern.substr(first, last - first + 1);
  std::string_view suffix = pattern.substr(last + 1);

  std::size_t point = body.find('.');
  std::string_view intPattern = body.substr(0, point);
  int decimals = 0;
  if (point != std::string_view::npos)
    for (char c : body.substr(point + 1))
      if (c == '0' || c == '#') ++decimals;
  // Capped at 20 decimals.
  decimals = std::min(decimals, 20);
  bool grouping = intPattern.find(',') != std::string_view::npos;
  int minDigits = 0;
  for (char c : intPattern)
    if (c == '0') ++minDigits;

  // Half away from zero on the decimal text, not the binary value: 2.675 at
  // two decimals is 2.68 as people expect.
  double scale = std::pow(10.0, decimals);
  double rounded = std::round(std::fabs(value) * scale * (1 + 1e-15)) / scale;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
  std::string digits(buf);
  std::string intPart = digits.substr(0, digits.find('.'));
  std::string fraction = decimals > 0 ? digits.substr(digits.find('.') + 1) : "";
  // With no '0' in the integer part, zero is dropped: "#.00" with 0.5 gives ".50".
  if (intPart == "0" && minDigits == 0) intPart.clear();
  while (static_cast<int>(intPart.size()) < minDigits) intPart.insert(intPart.begin(), '0');
  // Commas are inserted every three digits from the right: "#,##0.00" with 1234.5 gives "1234.50",
  // then "1,234.50".
  if (grouping)
    for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3)
      intPart.insert(static_cast<std::size_t>(i), 1, ',');
  // A value that rounds to zero gets no sign, so -0.001 at two decimals is "0.00", not "-0.00".
  bool negative = value < 0 && rounded != 0;
  std::string out(prefix);
  // The sign goes before the prefix: "$#,##0" with -5 gives "-$5".
  if (negative) out.insert(out.begin(), '-');
  out += intPart;
  if (decimals > 0) out += "." + fraction;
  // "#" with 0.3 leaves nothing, so a lone "0" is written.
  if (out.empty() || out == "-") out += "0";
  out += suffix;
  return out;
}

std::string formatDate(const DateTime& d, std::string_view pattern) {
  if (pattern.empty()) return Value(d).toText();
  std::string out;
  auto two = [&](int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v % 100);
    out += b;
  };
  // Longer tokens are tried first ("yyyy" before "yy", "dd" before "d"), so day 5 gives "05" under
  // dd and "5" under d. "mm" is the month; minutes are "nn".
  for (std::size_t i = 0; i < pattern.size();) {
    auto at = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
    if (at("yyyy")) {
      char b[8];
      std::snprintf(b, sizeof b, "%04d", d.year);
      out += b;
      i += 4;
    } else if (at("yy"))
      two(d.year), i += 2;
    else if (at("dd"))
      two(d.day), i += 2;
    else if (at("d"))
      out += std::to_string(d.day), i += 1;
    else if (at("mm"))
      two(d.month), i += 2;
    else if (at("m"))
      out += std::to_string(d.month), i += 1;
    else if (at("hh"))
      two(d.hour), i += 2;
    else if (at("nn"))
      two(d.minute), i += 2;
    else if (at("ss"))
      two(d.second), i += 2;
    else
      out += pattern[i++];
  }
  return out;
}

std::string formatValue(const Value& value, std::string_view numberPattern, std::string_view datePattern) {
  if (value.kind() == Value::Kind::Number) return formatNumber(value.number(), numberPattern);
  if (value.kind() == Value::Kind::DateTime) return formatDate(value.dateTime(), datePattern);
  return value.toText();
}

}  // namespace orva::report
