// JSON text as the API writes it: no white space, plain ASCII ("\uXXXX" with
// upper-case digits for every character outside 32..127, "\/" for "/"),
// numbers in at most 15 significant digits.
//
// Stateless functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orva::db {
class Query;
}

namespace orva::api {

// Appends `text` (UTF-8) as a JSON string with its quotes. Bytes that are not
// valid UTF-8 are written as U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Appends `text` as the inside of a JSON string for the literal error bodies:
// '"' and '\' escaped, characters below 32 as "\u00XX", everything else as is.
void appendJsonInner(std::string& out, std::string_view text);

// Appends a floating number: shortest general form with at most 15 significant
// digits, "." as decimal separator; exponent form with "E" below 0.00001 in
// magnitude or beyond 15 integer digits (1.5E-6, 1E20). Returns false (and
// appends nothing) for NaN and infinities, which JSON cannot represent.
bool appendJsonNumber(std::string& out, double value);

void appendJsonInteger(std::string& out, std::int64_t value);

// Appends the current row of an open query as an object, one member per
// column (see the value-type table in TAPIHandler.h). Returns false when a
// floating value cannot be represented (the text appended is then incomplete).
bool appendRecordObject(std::string& out, db::Query& query);

// Writes rows of one open query as objects, like appendRecordObject, with the
// member names escaped once for all rows (a large answer writes the same
// names for every row). Lives no longer than its query; one thread.
class RowObjectWriter {
 public:
  explicit RowObjectWriter(db::Query& query);
  ~RowObjectWriter();
  RowObjectWriter(const RowObjectWriter&) = delete;
  RowObjectWriter& operator=(const RowObjectWriter&) = delete;
  // Appends the query's current row. Returns false when a floating value
  // cannot be represented (the text appended is then incomplete).
  bool append(std::string& out);

 private:
  db::Query& query_;
  std::vector<std::string> prefixes_;  // "{\"A\":", ",\"B\":", ...
  std::string slots_;                  // the prefixes again, in 32 bytes each
  std::unique_ptr<char[]> scratch_;    // a row's text before it is appended
};

// All rows of an open query, from the first to the last, as an array; "[]"
// when there are none. Returns false when a floating value cannot be
// represented; `out` then receives nothing.
bool appendRowsArray(std::string& out, db::Query& query);

}  // namespace orva::api
