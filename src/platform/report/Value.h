// The values that report expressions compute with: NULL, number, text,
// boolean and date-time.
//
// Numbers are doubles (integers are exact up to 2^53, which covers row counts,
// page numbers and the amounts of customs records). A data source converts its
// own types into these. Value is a plain value type; any thread may use its own
// copies.
#pragma once

#include <string>
#include <variant>

#include "platform/base/DateTime.h"

namespace orva::report {

// The date-time every layer shares: the data layer's date-times reach the
// engine whole, milliseconds included (texts show seconds).
using base::DateTime;

class Value {
 public:
  enum class Kind { Null, Number, Text, Boolean, DateTime };

  Value() = default;  // NULL
  Value(double v) : v_(v) {}
  Value(int v) : v_(static_cast<double>(v)) {}
  Value(long long v) : v_(static_cast<double>(v)) {}
  Value(bool v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(const DateTime& v) : v_(v) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // The held value; the accessor of another kind throws ReportError.
  double number() const;
  const std::string& text() const;
  bool boolean() const;
  const DateTime& dateTime() const;

  // Conversions used by operators and functions. toNumber: NULL is 0, text is
  // read as a decimal number (ReportError when it is not one), booleans 1/0.
  double toNumber() const;
  // toText: "" for NULL, numbers in the shortest form that reads back the
  // same ("3", "0.1"), "True"/"False", dates as dd/mm/yyyy (with hh:nn:ss
  // when the time is not midnight).
  std::string toText() const;
  // toBoolean: NULL false, numbers non-zero, text "true"/"S"/"1" (any case).
  bool toBoolean() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, double, std::string, bool, DateTime> v_;
};

// Shortest decimal text that reads back as the same double, in plain
// positional form for the magnitudes a report shows ("1234.5", "0.000001").
std::string numberToText(double v);

}  // namespace orva::report
