// One column of an open Query, read at the query's current row.
//
// A Field belongs to its Query and lives while the query stays open; a close,
// a refresh or a new statement makes the query build new fields, so hold the
// Query, not the Field, across those calls. Like its query, a field is used by
// one thread at a time.
//
// Values come as the connection's value handling made them (see Connection):
// text without trailing blanks, empty text kept as empty text (not NULL),
// date-times as DateTime, decimals of precision <= 28 and scale <= 8 as exact
// Decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/DateTime.h"
#include "platform/db/Decimal.h"
#include "platform/db/Value.h"

namespace orva::db {

class RowStore;

// What a column holds, as far as consumers care (JSON, exports, display).
enum class FieldType {
  SmallInt,  // 16-bit signed integer (smallint)
  Byte,      // 8-bit unsigned integer (tinyint); values as integers
  Integer,   // 32-bit signed integer (int, identity)
  Int64,     // 64-bit integer (bigint; also integers of unknown width)
  Boolean,   // bit
  Double,    // float (double precision)
  Single,    // real (single precision); values as the double of their shortest text
  Currency,  // money, smallmoney (values as Decimal with scale 4)
  Decimal,   // decimal, numeric within precision 28 / scale 8 (values as Decimal)
  Date,      // date without time
  DateTime,  // datetime, smalldatetime, datetime2
  String,    // char, varchar, nchar, nvarchar, text
  Other,     // everything else (time of day, binary, identifiers...): read as text
};

// Name of a field type for messages and diagnostics ("Integer", "String"...).
const char* fieldTypeName(FieldType type);

class Field {
 public:
  // The column name as the statement returns it (alias included, case kept).
  const std::string& fieldName() const { return name_; }
  FieldType dataType() const { return type_; }
  // Position in the result, counting from 0.
  int index() const { return index_; }
  // Declared size of text columns (characters) where the engine tells it, else 0.
  int size() const { return size_; }
  // Precision and scale of Decimal/Currency fields, else 0.
  int precision() const { return precision_; }
  int scale() const { return scale_; }

  // True when the current row holds NULL here, and when there is no current row.
  bool isNull() const;

  // Conversions of the current row's value. NULL (and no current row) gives the
  // empty value of the kind asked: "", 0, 0.0, Decimal zero, false. asDateTime
  // of NULL throws DbError, as does any conversion that cannot be made (text
  // that is not a number, a number asked as a date-time).
  std::string asString() const;    // text form as Value::toString
  std::int32_t asInteger() const;  // throws DbError when out of range
  std::int64_t asInt64() const;    // decimals and doubles truncated
  double asDouble() const;
  Decimal asDecimal() const;    // doubles rounded to 8 decimals
  DateTime asDateTime() const;  // text read by DateTime::parse
  bool asBoolean() const;       // numbers: != 0; text: "S", "T", "1", "True" (any case)
  Value value() const;          // the raw value, NULL included

  // Text of a String/Other field without copying; valid until the current row
  // changes or the query closes. Empty for NULL. Other types: throws DbError.
  std::string_view textView() const;

 private:
  friend class Query;
  friend class RowStore;
  Field(const RowStore* rows, int index, std::string name, FieldType type, int size, int precision, int scale)
      : rows_(rows),
        index_(index),
        name_(std::move(name)),
        type_(type),
        size_(size),
        precision_(precision),
        scale_(scale) {}

  const RowStore* rows_;
  int index_;
  std::string name_;
  FieldType type_;
  int size_;
  int precision_;
  int scale_;
};

}  // namespace orva::db
