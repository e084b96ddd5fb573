/*
 * Implements the report Value: typed accessors that throw ReportError naming both the held and the
 * wanted kind, lenient conversions to number, text and boolean for expression operators, and
 * numberToText, which toText uses for numbers. kind() is the variant's index, so each switch
 * relies on the enum listing the kinds in the same order as the alternatives of v_.
 */
#include "platform/report/Value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/base/Calendar.h"
#include "platform/base/Text.h"
#include "platform/report/ReportError.h"

namespace orva::report {

namespace {

// Spanish kind names for the error messages; "?" covers a value outside the enum.
const char* kindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null:
      return "nulo";
    case Value::Kind::Number:
      return "número";
    case Value::Kind::Text:
      return "texto";
    case Value::Kind::Boolean:
      return "lógico";
    case Value::Kind::DateTime:
      return "fecha";
  }
  return "?";
}

[[noreturn]] void wrongKind(Value::Kind held, Value::Kind wanted) {
  throw ReportError(std::string("Se esperaba un valor de tipo ") + kindName(wanted) + " y se encontró " +
                    kindName(held) + ".");
}

}  // namespace

std::string numberToText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Catches -0 as well, so it prints "0" rather than "-0".
  if (v == 0) return "0";
  char buf[400];
  // Plain positional form for ordinary magnitudes; scientific beyond them,
  // where a positional text would be hundreds of digits long.
  const double a = std::fabs(v);
  // to_chars without a precision gives the shortest text that reads back the same: 0.1 gives
  // "0.1", while 1e21 switches to general form and gives "1e+21".
  const auto format = (a >= 1e-9 && a < 1e21) ? std::chars_format::fixed : std::chars_format::general;
  auto res = std::to_chars(buf, buf + sizeof buf, v, format);
  return std::string(buf, res.ptr);
}

double Value::number() const {
  if (kind() != Kind::Number) wrongKind(kind(), Kind::Number);
  return std::get<double>(v_);
}
const std::string& Value::text() const {
  if (kind() != Kind::Text) wrongKind(kind(), Kind::Text);
  return std::get<std::string>(v_);
}
bool Value::boolean() const {
  if (kind() != Kind::Boolean) wrongKind(kind(), Kind::Boolean);
  return std::get<bool>(v_);
}
const DateTime& Value::dateTime() const {
  if (kind() != Kind::DateTime) wrongKind(kind(), Kind::DateTime);
  return std::get<DateTime>(v_);
}

double Value::toNumber() const {
  switch (kind()) {
    case Kind::Null:
      return 0;
    case Kind::Number:
      return std::get<double>(v_);
    case Kind::Boolean:
      return std::get<bool>(v_) ? 1 : 0;
    case Kind::Text: {
      const std::string& s = std::get<std::string>(v_);
      // Blanks and tabs around the text are ignored; an empty or all-blank text leaves b at npos
      // and falls through to the error.
      std::size_t b = s.find_first_not_of(" \t");
      std::size_t e = s.find_last_not_of(" \t");
      if (b != std::string::npos) {
        std::string t = s.substr(b, e - b + 1);
        char* end = nullptr;
        double d = std::strtod(t.c_str(), &end);
        // The whole trimmed text must be consumed and the result finite: "12abc" stops at 'a', and
        // "inf" parses but is rejected, so both throw.
        if (end && *end == '\0' && std::isfinite(d)) return d;
      }
      throw ReportError("El texto \"" + s + "\" no es un número válido.");
    }
    case Kind::DateTime:
      break;
  }
  throw ReportError("Una fecha no puede usarse como número.");
}

std::string Value::toText() const {
  switch (kind()) {
    case Kind::Null:
      return "";
    case Kind::Number:
      return numberToText(std::get<double>(v_));
    case Kind::Text:
      return std::get<std::string>(v_);
    case Kind::Boolean:
      return std::get<bool>(v_) ? "True" : "False";
    case Kind::DateTime: {
      const auto& d = std::get<DateTime>(v_);
      // Midnight prints as a bare date, so a date-only value never shows 00:00:00.
      if (d.hour == 0 && d.minute == 0 && d.second == 0) return calendar::formatDmy(d.year, d.month, d.day);
      return calendar::formatDmyHms(d.year, d.month, d.day, d.hour, d.minute, d.second);
    }
  }
  return "";
}

bool Value::toBoolean() const {
  switch (kind()) {
    case Kind::Null:
      return false;
    case Kind::Number:
      return std::get<double>(v_) != 0;
    case Kind::Boolean:
      return std::get<bool>(v_);
    case Kind::Text: {
      const std::string& s = std::get<std::string>(v_);
      // No trimming here, and "1" must match exactly: "s" and "TRUE" give true, " 1" and "yes"
      // give false.
      return text::iequals(s, "true") || text::iequals(s, "S") || s == "1";
    }
    case Kind::DateTime:
      return true;
  }
  return false;
}

}  // namespace orva::report
