/*
 * Implements the functions report templates can call and registers them with the engine.
 * UserFunction converts the engine's arguments and dispatches on the name; registerReportFunctions
 * puts one closure per function in the table, each calling UserFunction with its own name.
 * CantidadALetra spells amounts with spellGroup, three digits at a time from the lowest, and
 * writes figures with groupedDigits from kSpelledLimit on.
 */
#include "reports/ReportFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Text.h"
#include "platform/report/ReportError.h"

namespace orva::reports {

namespace {

using report::ReportError;
using report::Value;

// Integer argument: numbers rounded to the nearest integer (halves to even),
// texts read as numbers first.
long long toInteger(const Value& v) {
  double d = v.toNumber();
  // Non-finite values and those beyond ±9e18 are refused before the cast, since they would not fit
  // a long long.
  if (!std::isfinite(d) || std::fabs(d) > 9.0e18) throw ReportError("El valor " + v.toText() + " no es un entero.");
  return static_cast<long long>(std::nearbyint(d));
}

// Indexed 0–29: the tens position of spellGroup uses 10·d + units for d of 1 or 2, covering the
// irregular names from DIEZ to VEINTINUEVE.
constexpr const char* kUnits[] = {
    "",           "UN",         "DOS",        "TRES",         "CUATRO",      "CINCO",      "SEIS",
    "SIETE",      "OCHO",       "NUEVE",      "DIEZ",         "ONCE",        "DOCE",       "TRECE",
    "CATORCE",    "QUINCE",     "DIESISEIS",  "DIESISIETE",   "DIESIOCHO",   "DIESINUEVE", "VEINTE",
    "VEINTIUNO",  "VEINTIDOS",  "VEINTITRES", "VEINTICUATRO", "VEINTICINCO", "VEINTISEIS", "VEINTISIETE",
    "VEINTIOCHO", "VEINTINUEVE"};
constexpr const char* kTens[] = {"",          "DIEZ",    "VEINTE",  "TREINTA", "CUARENTA",
                                 "CINCUENTA", "SESENTA", "SETENTA", "OCHENTA", "NOVENTA"};
constexpr const char* kHundreds[] = {"",           "CIENTO",      "DOSCIENTOS",  "TRESCIENTOS", "CUATROCIENTOS",
                                     "QUINIENTOS", "SEISCIENTOS", "SETECIENTOS", "OCHOCIENTOS", "NOVECIENTOS"};

// One group of up to three digits, read from the lowest while n is not 0.
struct Group {
  std::string text;
  // The digits already placed decide the form of later positions; zeros counts the zero digits
  // read.
  int units = 0, tens = 0, hundreds = 0, zeros = 0;
};

Group spellGroup(long long& n) {
  Group g;
  // Consumes up to three digits of n, leaving the caller's n with the next group; fewer are read
  // when n runs out.
  for (int pos = 0; pos < 3 && n > 0; ++pos) {
    int d = static_cast<int>(n % 10);
    n /= 10;
    if (d == 0) {
      ++g.zeros;
      continue;
    }
    if (pos == 0) {
      g.text = std::string(" ") + kUnits[d];
      g.units = d;
    } else if (pos == 1) {
      if (d >= 3)
        g.text = std::string(" ") + kTens[d] + (g.units != 0 ? " Y" : "") + g.text;
      else
        g.text = std::string(" ") + kUnits[10 * d + g.units];
      g.tens = d;
    } else {
      // A lone hundred is CIEN, while 101 gives " CIENTO UN".
      const char* word = (d == 1 && g.units == 0 && g.tens == 0) ? "CIEN" : kHundreds[d];
      g.text = std::string(" ") + word + g.text;
      g.hundreds = d;
    }
  }
  return g;
}

// Amounts from this one on are written as figures (see CantidadALetra).
constexpr double kSpelledLimit = 1e12;

// The whole number `whole` (not negative, integral) in digits with "," between
// thousands: 1234567 gives "1,234,567".
std::string groupedDigits(double whole) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  const std::string digits = buf;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose remaining count is a multiple of three.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

std::string Replace(std::string_view S, std::string_view OLdValue, std::string_view NewValue) {
  if (OLdValue.empty()) return std::string(S);
  // Matches are found in case-folded copies, but the text is copied from S, so unmatched parts
  // keep their case.
  const std::string haystack = text::foldLatin1Case(S);
  const std::string needle = text::foldLatin1Case(OLdValue);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = haystack.find(needle, from)) != std::string::npos; from = at + needle.size()) {
    out.append(S.substr(from, at - from));
    out.append(NewValue);
  }
  out.append(S.substr(from));
  return out;
}

std::string Right(std::string_view S, long long QtyChr) {
  if (QtyChr <= 0) return "";
  std::size_t n = text::utf8Length(S);
  if (static_cast<unsigned long long>(QtyChr) >= n) return std::string(S);
  // utf8Prefix gives the bytes of the first n − QtyChr characters; the rest is the result. For
  // "ÁBC" and 2, the first character is two bytes, so the result is "BC".
  return std::string(S.substr(text::utf8Prefix(S, n - static_cast<std::size_t>(QtyChr)).size()));
}

std::string Left(std::string_view S, long long QtyChr) {
  if (QtyChr <= 0) return "";
  return std::string(S.substr(0, text::utf8Prefix(S, static_cast<std::size_t>(QtyChr)).size()));
}

double Rounder(double Value, long long Decimals) {
  // Beyond a few thousand digits the extended factor is infinite anyway.
  long double factor = 1;
  // Negative Decimals leave the factor at 1. Rounder(1.25, 1): 12.5 + 0.5 = 13, truncated and
  // divided by 10 gives 1.3.
  for (long long i = 0; i < Decimals && i < 5000; ++i) factor *= 10;
  long double x = static_cast<long double>(Value) * factor + 0.5L;
  return static_cast<double>(truncl(x) / factor);
}

double Truncate(double Value, long long Decimals) {
  if (!std::isfinite(Value)) return Value;
  // 15 significant digits, "d.dddddddddddddde[+-]xx", then trailing zeros off.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", Value);
  std::string s(buf);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  // The significant digits without the point; the exponent says where the point goes.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string intPart, fraction;
  if (exponent >= 0) {
    std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      intPart = digits + std::string(intDigits - digits.size(), '0');
    } else {
      intPart = digits.substr(0, intDigits);
      fraction = digits.substr(intDigits);
    }
  } else {
    // Truncate(0.0123, 3): exponent -2 gives intPart "0" and fraction "0123", so the text "0.012"
    // is parsed back.
    intPart = "0";
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  // No fractional digits: Value is already whole and is returned as it is.
  if (fraction.empty()) return Value;
  std::string text;
  if (negative) text.push_back('-');
  text += intPart;
  // With Decimals of 0 or less only the integer part is parsed.
  if (Decimals > 0) {
    text.push_back('.');
    text.append(fraction, 0, static_cast<std::size_t>(std::min<long long>(Decimals, 400)));
  }
  return std::strtod(text.c_str(), nullptr);
}

std::string CantidadALetra(double curCantidad, bool MonedaNacional, bool EsMoneda) {
  // Not a number at all: no statement about an amount can be made.
  if (!std::isfinite(curCantidad)) return "";
  const bool negative = curCantidad < 0;
  curCantidad = std::fabs(curCantidad);
  // The amount as a fixed-point value with four decimals.
  const double scaled = std::nearbyint(curCantidad * 10000.0);
  const std::string sign = negative && scaled > 0 ? " MENOS" : "";
  std::string total;
  long long centsValue = 0;
  bool plural = true;
  if (scaled < kSpelledLimit * 10000.0) {
    const long long cur = static_cast<long long>(scaled);
    long long n = cur / 10000;
    Group millions;
    // Group 1 is units, 2 thousands, 3 millions, 4 thousands of millions. Trace 1234.5678: cur is
    // 12345678, n is 1234; group 1 gives " DOSCIENTOS TREINTA Y CUATRO", group 2 puts " UN MIL"
    // before it, and the cents are (5678 + 50) / 100 = 57.
    for (int group = 1; group <= 4 && n > 0; ++group) {
      Group g = spellGroup(n);
      if (group == 1) {
        total = g.text;
      } else if (group == 2) {
        // A thousands group of three zeros, as in 5 000 123, adds no MIL.
        total = g.text + (g.zeros == 3 ? "" : " MIL") + total;
      } else if (group == 3) {
        millions = g;
        total = g.text + ((g.units == 1 && g.tens == 0 && g.hundreds == 0) ? " MILLON" : " MILLONES") + total;
      } else {
        // Thousands of millions: "DOS MIL MILLONES", "MIL UN MILLONES".
        std::string below = total.substr(millions.text.size());
        // A millions group of one left " MILLON", which becomes " MILLONES" once thousands stand
        // before it; 7 is the length of " MILLON".
        if (below.rfind(" MILLON", 0) == 0 && below.rfind(" MILLONES", 0) != 0) below = " MILLONES" + below.substr(7);
        total = g.text + " MIL" + millions.text + below;
      }
    }
    // Cents, halves away from zero ("100" when they round up to a whole unit).
    centsValue = (cur % 10000 + 50) / 100;
    // Singular only up to exactly one unit, a cur of 10000 or less.
    plural = cur > 10000;
  } else {
    // Past the words the routine knows, the figure itself stands in for them,
    // so that the document still states the amount instead of losing it.
    const double whole = std::floor(curCantidad);
    total = " " + groupedDigits(whole);
    // Here the cents come from the unscaled amount, rounded to nearest.
    centsValue = std::llround((curCantidad - whole) * 100.0);
  }
  char cents[24];
  std::snprintf(cents, sizeof cents, "%02lld", centsValue);

  std::string out = sign + total;
  // Without currency no cents are written; only a blank or " UN " follows.
  if (!EsMoneda) return out + (plural ? " " : " UN ");
  if (MonedaNacional) return out + (plural ? " PESOS " : " UN PESO ") + cents + "/100 M.N. ";
  return out + (plural ? " DLLS " : " UN DOLAR ") + cents + "/100";
}

std::string NombreSys() {
  return "WEB";
}

std::optional<Value> UserFunction(std::string_view MethodName, const std::vector<Value>& Params,
                                  const report::FunctionContext& context) {
  auto need = [&](std::size_t count) {
    if (Params.size() < count)
      throw ReportError("La función " + std::string(MethodName) + " necesita " + std::to_string(count) +
                        " argumento(s) y recibió " + std::to_string(Params.size()) + ".");
  };
  if (MethodName == "REPLACE") {
    need(3);
    return Value(Replace(Params[0].toText(), Params[1].toText(), Params[2].toText()));
  }
  if (MethodName == "RIGHT") {
    need(2);
    return Value(Right(Params[0].toText(), toInteger(Params[1])));
  }
  if (MethodName == "LEFT") {
    need(2);
    return Value(Left(Params[0].toText(), toInteger(Params[1])));
  }
  if (MethodName == "REPORTNAME") return Value(context.reportName);
  if (MethodName == "ROUNDER") {
    need(2);
    return Value(Rounder(Params[0].toNumber(), toInteger(Params[1])));
  }
  if (MethodName == "TRUNCATE") {
    need(2);
    return Value(Truncate(Params[0].toNumber(), toInteger(Params[1])));
  }
  if (MethodName == "NOMBRESYS") return Value(NombreSys());
  if (MethodName == "CANTIDADALETRA") {
    need(3);
    // No amount: no words (a NULL must not read as an amount of one).
    if (Params[0].isNull()) return Value(std::string());
    return Value(CantidadALetra(Params[0].toNumber(), Params[1].toBoolean(), Params[2].toBoolean()));
  }
  return std::nullopt;
}

void registerReportFunctions(report::FunctionTable& table) {
  struct Declared {
    const char* name;
    const char* declaration;
    const char* description;
  };
  static const Declared kDeclared[] = {
      {"REPLACE", "function Replace(S: String; OLdValue: String; NewValue: String): String",
       "Reemplaza un valor especificado"},
      {"RIGHT", "function Right(S: String; QtyChr: Integer): String",
       "Devuelve un numero de caracteres del lado derecho"},
      {"LEFT", "function Left(S: String; QtyChr: Integer): String",
       "Devuelve un numero de caracteres del lado izquierdo"},
      {"REPORTNAME", "function ReportName: String", "Devuelve el Nombre del Archivo del Reporte"},
      {"ROUNDER", "function Rounder(Value: Double; Decimals: Integer): Double",
       "Redondea un valor decimal, considerando el Parametro de Cant. de decimales"},
      {"TRUNCATE", "function Truncate(Value: Double; Decimals: Integer): Double",
       "Trunca un valor decimal, considerando el Parametro de Cant. de decimales"},
      {"NOMBRESYS", "function NombreSys(): String", "Indica el Nombre del sistema"},
      {"CANTIDADALETRA", "function CantidadALetra(Value: Double; MonedaNacional:Boolean; EsMoneda: Boolean): String",
       "Devuelve el valor en letra, la variable \"EsMoneda\" indicara si se desea que se incluyan los decimales con "
       "el texto /M.N. o /DLLS."},
  };
  for (const Declared& d : kDeclared) {
    std::string upper = d.name;
    // Each closure keeps its own copy of the name, already in upper case, so the call reaches the
    // matching branch of UserFunction.
    table.add({d.name, d.declaration, d.description, "Funciones ORVA",
               [upper](const std::vector<Value>& args, const report::FunctionContext& context) {
                 return UserFunction(upper, args, context);
               }});
  }
}

}  // namespace orva::reports
