// A single database value: NULL, integer, boolean, double, exact decimal,
// date-time or text.
//
// Value is what parameters hold and what a field hands out when asked for its
// raw value. It is a plain value type: copy it freely, any thread may use its
// own copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/db/DateTime.h"
#include "platform/db/Decimal.h"

namespace orva::db {

class Value {
 public:
  enum class Kind { Null, Integer, Boolean, Double, Decimal, DateTime, Text };

  Value() = default;  // NULL
  Value(std::nullptr_t) {}
  Value(int v) : v_(std::int64_t{v}) {}
  Value(std::int64_t v) : v_(v) {}
  Value(bool v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(const Decimal& v) : v_(v) {}
  Value(const DateTime& v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // The held value; calling the accessor of another kind throws DbError.
  std::int64_t integer() const;
  bool boolean() const;
  double real() const;
  const Decimal& decimal() const;
  const DateTime& dateTime() const;
  const std::string& text() const;

  // The value as text: "" for NULL, integers in decimal, booleans "True" or
  // "False", doubles in the shortest form that reads back the same, decimals by
  // Decimal::toString, date-times by DateTime::toString, text as it is.
  std::string toString() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, std::int64_t, bool, double, Decimal, DateTime, std::string> v_;
};

}  // namespace orva::db
