/*
 * Turns the cell a Field points at, in its RowStore's current row, into the kind of value a caller
 * asks for. Every accessor first fetches the cell through cellOf and then switches on its stored
 * kind: NULL gives the kind's empty value, like kinds are returned directly, and other kinds are
 * converted or rejected. A conversion that cannot be made throws a DbError naming the field, the
 * offending value and the target kind.
 */
#include "platform/db/Field.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/RowStore.h"

namespace orva::db {

namespace {

// Marked noreturn, so the switch cases below that call it need neither a break nor a return.
[[noreturn]] void cannotConvert(const std::string& field, std::string_view value, const char* target) {
  throw DbError("No se puede convertir el valor '" + std::string(value) + "' del campo " + field + " a " + target +
                ".");
}

}  // namespace

const char* fieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::SmallInt:
      return "SmallInt";
    case FieldType::Byte:
      return "Byte";
    case FieldType::Integer:
      return "Integer";
    case FieldType::Int64:
      return "Int64";
    case FieldType::Boolean:
      return "Boolean";
    case FieldType::Double:
      return "Double";
    case FieldType::Single:
      return "Single";
    case FieldType::Currency:
      return "Currency";
    case FieldType::Decimal:
      return "Decimal";
    case FieldType::Date:
      return "Date";
    case FieldType::DateTime:
      return "DateTime";
    case FieldType::String:
      return "String";
    case FieldType::Other:
      return "Other";
  }
  // Reached only for a value outside the listed enumerators.
  return "Other";
}

// With no store, or with current below zero (no current row), a default Cell is returned instead
// of reading the store; otherwise the cell at the current row and column index is read.
static Cell cellOf(const RowStore* rows, int index) {
  if (rows == nullptr || rows->current < 0) return Cell{};
  return rows->at(static_cast<std::size_t>(rows->current), index);
}

bool Field::isNull() const {
  return rows_ == nullptr || rows_->current < 0 || rows_->isNull(static_cast<std::size_t>(rows_->current), index_);
}

Value Field::value() const {
  return RowStore::value(cellOf(rows_, index_));
}

std::string_view Field::textView() const {
  const Cell c = cellOf(rows_, index_);
  if (c.kind == CellKind::Null) return {};
  // Non-text kinds are refused rather than formatted, because a view needs stored text to point
  // into.
  if (c.kind != CellKind::Text) throw DbError("El campo " + name_ + " no es de texto.");
  return RowStore::textOf(c);
}

std::string Field::asString() const {
  const Cell c = cellOf(rows_, index_);
  switch (c.kind) {
    case CellKind::Null:
      return {};
    case CellKind::Text:
      return std::string(RowStore::textOf(c));
    case CellKind::Decimal:
      return RowStore::decimal(c).toPlainString();
    case CellKind::DateTime:
      // A Date field prints only its date part; DateTime fields keep the time.
      return type_ == FieldType::Date ? RowStore::dateTime(c).toDateString() : RowStore::dateTime(c).toString();
    default:
      return RowStore::value(c).toString();
  }
}

std::int64_t Field::asInt64() const {
  const Cell c = cellOf(rows_, index_);
  switch (c.kind) {
    case CellKind::Null:
      return 0;
    case CellKind::Integer:
    case CellKind::Boolean:
      return RowStore::integer(c);
    case CellKind::Double: {
      // trunc drops the fraction toward zero, so -2.7 becomes -2. The ±9.2e18 bound stays inside
      // the int64 range (about ±9.22e18), and NaN fails both comparisons, so it is rejected as
      // well.
      double v = std::trunc(RowStore::real(c));
      if (!(v >= -9.2e18 && v <= 9.2e18)) cannotConvert(name_, text::doubleToText(v), "entero");
      return static_cast<std::int64_t>(v);
    }
    case CellKind::Decimal:
      return RowStore::decimal(c).toInt64();
    case CellKind::DateTime:
      // cannotConvert throws, so this case never falls into the Text case.
      cannotConvert(name_, RowStore::dateTime(c).toString(), "entero");
    case CellKind::Text: {
      // Trailing blanks are trimmed here and leading spaces are skipped by b, so " 42 " reads as
      // 42.
      std::string s(text::trimRight(RowStore::textOf(c)));
      std::size_t b = s.find_first_not_of(' ');
      // Empty or all-blank text is an error here, not zero.
      if (b == std::string::npos) cannotConvert(name_, s, "entero");
      errno = 0;
      char* end = nullptr;
      long long v = std::strtoll(s.c_str() + b, &end, 10);
      // The whole rest must be digits and must not overflow. "12.9" stops strtoll at '.', so it
      // falls through to the Decimal parse and comes back through toInt64.
      if (*end == '\0' && errno == 0) return v;
      if (auto d = Decimal::parse(s.substr(b))) return d->toInt64();
      cannotConvert(name_, s, "entero");
    }
  }
  return 0;
}

std::int32_t Field::asInteger() const {
  std::int64_t v = asInt64();
  // Widened first, then range-checked: 3000000000 passes asInt64 but throws here.
  if (v < INT32_MIN || v > INT32_MAX) cannotConvert(name_, std::to_string(v), "entero de 32 bits");
  return static_cast<std::int32_t>(v);
}

double Field::asDouble() const {
  const Cell c = cellOf(rows_, index_);
  switch (c.kind) {
    case CellKind::Null:
      return 0.0;
    case CellKind::Integer:
    case CellKind::Boolean:
      return static_cast<double>(RowStore::integer(c));
    case CellKind::Double:
      return RowStore::real(c);
    case CellKind::Decimal:
      return RowStore::decimal(c).toDouble();
    case CellKind::DateTime:
      cannotConvert(name_, RowStore::dateTime(c).toString(), "número");
    case CellKind::Text: {
      std::string s(text::trimRight(RowStore::textOf(c)));
      char* end = nullptr;
      double v = std::strtod(s.c_str(), &end);
      // Rejects empty text and anything strtod leaves unread, so "1.5x" throws. strtod itself
      // skips leading whitespace.
      if (s.empty() || *end != '\0') cannotConvert(name_, s, "número");
      return v;
    }
  }
  return 0.0;
}

Decimal Field::asDecimal() const {
  const Cell c = cellOf(rows_, index_);
  switch (c.kind) {
    case CellKind::Null:
      return {};
    case CellKind::Integer:
    case CellKind::Boolean:
      return Decimal::fromInt64(RowStore::integer(c));
    case CellKind::Double: {
      // fromDouble yields nothing when the double cannot be held at kMaxScale (for example NaN or
      // a huge value), and that case throws.
      if (auto d = Decimal::fromDouble(RowStore::real(c), Decimal::kMaxScale)) return *d;
      cannotConvert(name_, text::doubleToText(RowStore::real(c)), "decimal");
    }
    case CellKind::Decimal:
      return RowStore::decimal(c);
    case CellKind::DateTime:
      cannotConvert(name_, RowStore::dateTime(c).toString(), "decimal");
    case CellKind::Text: {
      std::string_view s = text::trimRight(RowStore::textOf(c));
      if (auto d = Decimal::parse(s)) return *d;
      cannotConvert(name_, s, "decimal");
    }
  }
  return {};
}

DateTime Field::asDateTime() const {
  const Cell c = cellOf(rows_, index_);
  switch (c.kind) {
    case CellKind::DateTime:
      return RowStore::dateTime(c);
    case CellKind::Text: {
      std::string_view s = text::trimRight(RowStore::textOf(c));
      if (auto d = DateTime::parse(s)) return *d;
      cannotConvert(name_, s, "fecha");
    }
    case CellKind::Null:
      // NULL has no neutral date to fall back on, unlike the other conversions.
      throw DbError("El campo " + name_ + " es nulo; no tiene fecha.");
    default:
      cannotConvert(name_, RowStore::value(c).toString(), "fecha");
  }
}

bool Field::asBoolean() const {
  const Cell c = cellOf(rows_, index_);
  switch (c.kind) {
    case CellKind::Null:
      return false;
    case CellKind::Integer:
    case CellKind::Boolean:
      return RowStore::integer(c) != 0;
    case CellKind::Double:
      return RowStore::real(c) != 0.0;
    case CellKind::Decimal:
      // Tests the unscaled integer, so 0.00 is false without any conversion to double.
      return RowStore::decimal(c).unscaled() != 0;
    case CellKind::Text: {
      std::string s = text::toUpper(text::trimRight(RowStore::textOf(c)));
      // Upper-casing makes "true" and "s" match. "Y" is accepted too, and any other text is false
      // rather than an error.
      return s == "S" || s == "T" || s == "1" || s == "TRUE" || s == "Y";
    }
    default:
      // Only DateTime cells reach this default.
      cannotConvert(name_, RowStore::value(c).toString(), "lógico");
  }
}

}  // namespace orva::db
