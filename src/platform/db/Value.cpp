/*
 * Implements the typed accessors and the text form of db::Value. Each accessor returns the
 * alternative it names from the variant, or throws DbError through wrongKind. toString switches on
 * kind() and calls only the accessor of the kind it holds, so it never takes the throwing path.
 */
#include "platform/db/Value.h"

#include "platform/base/Text.h"
#include "platform/db/DbError.h"

namespace orva::db {

namespace {
// Marked noreturn so that each accessor below may end after calling it without a return statement.
[[noreturn]] void wrongKind() {
  throw DbError("Tipo de valor distinto del solicitado.");
}
}  // namespace

std::int64_t Value::integer() const {
  if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
  wrongKind();
}
bool Value::boolean() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  wrongKind();
}
double Value::real() const {
  if (auto p = std::get_if<double>(&v_)) return *p;
  wrongKind();
}
const Decimal& Value::decimal() const {
  if (auto p = std::get_if<Decimal>(&v_)) return *p;
  wrongKind();
}
const DateTime& Value::dateTime() const {
  if (auto p = std::get_if<DateTime>(&v_)) return *p;
  wrongKind();
}
const std::string& Value::text() const {
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  wrongKind();
}

std::string Value::toString() const {
  // kind() is the variant's index, so each case calls only the accessor whose alternative is
  // present.
  switch (kind()) {
    case Kind::Null:
      return {};
    case Kind::Integer:
      return std::to_string(integer());
    case Kind::Boolean:
      return boolean() ? "True" : "False";
    case Kind::Double:
      return text::doubleToText(real());
    case Kind::Decimal:
      return decimal().toString();
    case Kind::DateTime:
      return dateTime().toString();
    case Kind::Text:
      return text();
  }
  // Reached only by a Kind value outside the enumerators; it keeps every path returning.
  return {};
}

}  // namespace orva::db
