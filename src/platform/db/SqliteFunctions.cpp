/*
 * Implements SQL Server–style scalar functions as SQLite user functions and registers them on a
 * connection. Each function reads its arguments through shared helpers: textArg for text, dateArg
 * for date-times and byteOfChar to turn character counts into byte offsets. It then sets either a
 * result or an engine error on the context, and NULL arguments mostly give NULL. Date-times pass
 * between these functions as the text DateTime::toString writes, and tsql_datevalue, tsql_text and
 * tsql_compared reshape compared values to match that stored text. registerSqliteFunctions must
 * run on a connection before SQL using these names is prepared there, and it throws DbError on the
 * first refused registration.
 */
#include "platform/db/SqliteFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Calendar.h"
#include "platform/base/Text.h"
#include "platform/db/DateTime.h"
#include "platform/db/DbError.h"
#include "platform/db/Decimal.h"
#include "platform/db/SqliteHandle.h"

namespace orva::db {

namespace {

// The text is fetched before its byte count, the order SQLite needs for the count to describe the
// converted text; the explicit length keeps embedded NUL bytes, and a NULL value gives an empty
// string.
std::string textArg(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string();
}

void resultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be destroyed as soon
  // as this returns.
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Byte offset of the character with index `chars` (or s.size()).
std::size_t byteOfChar(std::string_view s, std::size_t chars) {
  // Example: for "año" and chars = 2 the prefix is "añ", so the offset is 3 bytes, not 2.
  return text::utf8Prefix(s, chars).size();
}

// A value read as a date-time the way SQL Server converts text: ISO forms,
// 'yyyymmdd', and dd/mm/yyyy (the day-first form of the system's dates).
std::optional<DateTime> dateArg(sqlite3_value* v) {
  // NULL gives nullopt just as unreadable text does, so callers check the type themselves to tell
  // a NULL result from a conversion error.
  if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
  if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
    // Days since 1900-01-01, as SQL Server reads a number as a datetime.
    return DateTime::fromDate(1900, 1, 1).addFractionalDays(sqlite3_value_double(v));
  }
  // Text that parseServerText cannot read gives nullopt; callers turn that into dateError.
  return DateTime::parseServerText(textArg(v));
}

void dateError(sqlite3_context* ctx, sqlite3_value* v) {
  // The message quotes the argument's text; SQLite copies it, so the local string may go out of
  // scope.
  std::string msg = "Conversion failed when converting date and/or time from character string: '" + textArg(v) + "'";
  sqlite3_result_error(ctx, msg.c_str(), -1);
}

bool isNumber(sqlite3_value* v) {
  int t = sqlite3_value_type(v);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// Counts characters, not bytes, after dropping trailing blanks: 'añ  ' gives 2.
void fnLen(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(text::utf8Length(text::trimRight(textArg(a[0])))));
}

void fnLeft(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  std::string s = textArg(a[0]);
  auto n = sqlite3_value_int64(a[1]);
  // A length past the end returns the whole text, because byteOfChar stops at the text's size.
  if (n < 0) return sqlite3_result_error(ctx, "Invalid length parameter passed to the LEFT function.", -1);
  resultText(ctx, s.substr(0, byteOfChar(s, static_cast<std::size_t>(n))));
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  std::string s = textArg(a[0]);
  auto n = sqlite3_value_int64(a[1]);
  if (n < 0) return sqlite3_result_error(ctx, "Invalid length parameter passed to the RIGHT function.", -1);
  std::size_t total = text::utf8Length(s);
  // skip is the number of leading characters to drop: 'abcde' with 2 gives total 5, skip 3, result
  // 'de'; n at or above the length gives skip 0 and the whole text.
  std::size_t skip = static_cast<std::size_t>(n) >= total ? 0 : total - static_cast<std::size_t>(n);
  resultText(ctx, s.substr(byteOfChar(s, skip)));
}

void fnGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  resultText(ctx, DateTime::now().toString());
}

void fnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  // Both sides are lowercased, so the search ignores case; the result is a 1-based character
  // position.
  std::string needle = text::toLower(textArg(a[0])), hay = text::toLower(textArg(a[1]));
  std::size_t from = 0;
  // A start of 1 or less searches from the beginning; start 3 becomes the byte offset of character
  // index 2.
  if (argc > 2 && sqlite3_value_int64(a[2]) > 1)
    from = byteOfChar(hay, static_cast<std::size_t>(sqlite3_value_int64(a[2]) - 1));
  std::size_t pos = hay.find(needle, from);
  // The byte position is turned back into characters: finding 'b' in 'abc' gives byte 1,
  // utf8Length("a") + 1 = 2; no match gives 0.
  sqlite3_result_int64(
      ctx, pos == std::string::npos ? 0 : static_cast<sqlite3_int64>(text::utf8Length(hay.substr(0, pos)) + 1));
}

void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** a) {
  // INTEGER and FLOAT values count as numeric without any conversion.
  if (isNumber(a[0])) return sqlite3_result_int(ctx, 1);
  std::string s = textArg(a[0]);
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // Text is numeric only when strtod consumes all of it: ' 12' gives 1 since strtod skips leading
  // blanks, '12 ' gives 0, and empty text or NULL gives 0.
  sqlite3_result_int(ctx, !s.empty() && end && *end == '\0' ? 1 : 0);
}

void fnSpace(sqlite3_context* ctx, int, sqlite3_value** a) {
  auto n = sqlite3_value_int64(a[0]);
  // NULL reads as 0 through sqlite3_value_int64, so NULL and non-positive counts give an empty
  // text.
  resultText(ctx, std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' '));
}

void fnReplicate(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = textArg(a[0]), out;
  // The text is appended n times; a count of 0, a negative count or NULL yields an empty text.
  for (auto n = sqlite3_value_int64(a[1]); n > 0; --n) out += s;
  resultText(ctx, out);
}

void fnCeiling(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // An INTEGER is returned as it stands so it stays an integer; text and floats go through a
  // double.
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]));
  sqlite3_result_double(ctx, std::ceil(sqlite3_value_double(a[0])));
}

void fnFloor(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]));
  sqlite3_result_double(ctx, std::floor(sqlite3_value_double(a[0])));
}

void datePart(sqlite3_context* ctx, sqlite3_value* v, int which) {
  auto d = dateArg(v);
  if (!d) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return sqlite3_result_null(ctx);
    return dateError(ctx, v);
  }
  // which picks the field: 0 year, 1 month, anything else day.
  sqlite3_result_int(ctx, which == 0 ? d->year : which == 1 ? d->month : d->day);
}
void fnYear(sqlite3_context* ctx, int, sqlite3_value** a) {
  datePart(ctx, a[0], 0);
}
void fnMonth(sqlite3_context* ctx, int, sqlite3_value** a) {
  datePart(ctx, a[0], 1);
}
void fnDay(sqlite3_context* ctx, int, sqlite3_value** a) {
  datePart(ctx, a[0], 2);
}

void fnDateTime(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto d = dateArg(a[0]);
  // Any readable form, including a number of days, comes back in the stored date-time text form.
  if (!d) return dateError(ctx, a[0]);
  resultText(ctx, d->toString());
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto d = dateArg(a[0]);
  if (!d) return dateError(ctx, a[0]);
  // Rebuilding from year, month and day alone drops the time of day.
  resultText(ctx, DateTime::fromDate(d->year, d->month, d->day).toString());
}

// CAST(x AS DECIMAL(p, s)): rounded to s decimals, kept as a number.
void fnDecimal(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // The scale is read first but integers return unchanged whatever it is.
  int scale = static_cast<int>(sqlite3_value_int(a[1]));
  if (sqlite3_value_type(a[0]) == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]));
  double v;
  if (sqlite3_value_type(a[0]) == SQLITE_FLOAT) {
    v = sqlite3_value_double(a[0]);
  } else {
    // Trailing blanks are dropped and the rest must parse completely, so '1.5x' or '' gives the
    // varchar conversion error.
    std::string s(text::trimRight(textArg(a[0])));
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0') {
      std::string msg = "Error converting data type varchar to numeric: '" + s + "'";
      return sqlite3_result_error(ctx, msg.c_str(), -1);
    }
  }
  // The scale is clamped to 0..kMaxScale, so a negative scale rounds to whole units; an empty
  // result from fromDouble means overflow.
  auto d = Decimal::fromDouble(v, std::min(std::max(scale, 0), Decimal::kMaxScale));
  if (!d) return sqlite3_result_error(ctx, "Arithmetic overflow error converting to numeric.", -1);
  sqlite3_result_double(ctx, d->toDouble());
}

// CONVERT(type, value[, style]) for the styles dates are written with.
void fnConvert(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  // The type is matched by substring on its uppercased name, and CHAR is tried before DATE and
  // INT, so NVARCHAR(10) takes the text branch and SMALLDATETIME the date branch.
  if (sqlite3_value_type(a[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string type = text::toUpper(textArg(a[0]));
  int style = argc > 2 ? sqlite3_value_int(a[2]) : 0;
  if (type.find("CHAR") != std::string::npos) {
    // Only TEXT values are tried as date-times; numbers are output as their plain text form.
    auto d = sqlite3_value_type(a[1]) == SQLITE_TEXT ? DateTime::parse(text::trimRight(textArg(a[1])))
                                                     : std::optional<DateTime>();
    std::string out = textArg(a[1]);
    // Reformatting happens only when both the input and the parsed value's text reach 19
    // characters, a full date-time; shorter texts are kept as given.
    if (d && d->toString().size() >= 19 && textArg(a[1]).size() >= 19) {
      char buf[40];
      // Styles: 103 day/month/year, 101 month/day/year, 112 compact digits, 23 date only, 108 time
      // only, 120 to the second; other styles give the stored form.
      switch (style) {
        case 103:
          out = calendar::formatDmy(d->year, d->month, d->day);
          break;
        case 101:
          std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d->month, d->day, d->year);
          out = buf;
          break;
        case 112:
          out = d->toYmd();
          break;
        case 23:
          out = d->toDateString();
          break;
        case 108:
          // Dropping the first 11 characters removes the 'yyyy-mm-dd ' prefix and leaves the time.
          out = d->toSecondsString().substr(11);
          break;
        case 120:
          out = d->toSecondsString();
          break;
        default:
          out = d->toString();
          break;
      }
    }
    // VARCHAR(n) keeps at most n characters.
    std::size_t open = type.find('(');
    if (open != std::string::npos) {
      // VARCHAR(5) keeps 5 characters; VARCHAR(MAX) makes atoi return 0, so nothing is cut.
      int n = std::atoi(type.c_str() + open + 1);
      if (n > 0) out = out.substr(0, byteOfChar(out, static_cast<std::size_t>(n)));
    }
    return resultText(ctx, out);
  }
  if (type.find("DATE") != std::string::npos) {
    auto d = dateArg(a[1]);
    if (!d) {
      // style 103: dd/mm/yyyy is what dateArg reads already
      return dateError(ctx, a[1]);
    }
    // Only the exact type DATE drops the time; DATETIME, SMALLDATETIME and others keep it.
    return resultText(ctx, type == "DATE" ? DateTime::fromDate(d->year, d->month, d->day).toString() : d->toString());
  }
  // INT, BIGINT, SMALLINT, TINYINT and BIT take SQLite's integer conversion.
  if (type.find("INT") != std::string::npos || type == "BIT")
    return sqlite3_result_int64(ctx, sqlite3_value_int64(a[1]));
  if (type.find("FLOAT") != std::string::npos || type.find("REAL") != std::string::npos ||
      type.find("DECIMAL") != std::string::npos || type.find("NUMERIC") != std::string::npos ||
      type.find("MONEY") != std::string::npos)
    return sqlite3_result_double(ctx, sqlite3_value_double(a[1]));
  // Types matching none of the branches return the value unchanged.
  sqlite3_result_value(ctx, a[1]);
}

// Milliseconds per time unit; 0 for any other part, so callers use the result as an if-test.
std::int64_t partMillis(const std::string& part) {
  if (part == "hour" || part == "hh") return 3600000;
  if (part == "minute" || part == "mi" || part == "n") return 60000;
  if (part == "second" || part == "ss" || part == "s") return 1000;
  if (part == "millisecond" || part == "ms") return 1;
  return 0;
}

void fnDateAdd(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[1]) == SQLITE_NULL || sqlite3_value_type(a[2]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  std::string part = textArg(a[0]);
  auto n = sqlite3_value_int64(a[1]);
  auto d = dateArg(a[2]);
  if (!d) return dateError(ctx, a[2]);
  DateTime r = *d;
  // Day-like parts, dayofyear included, all add whole days.
  if (part == "day" || part == "dd" || part == "d" || part == "dayofyear" || part == "dy" || part == "y") {
    r = d->addDays(n);
  } else if (part == "week" || part == "wk" || part == "ww") {
    r = d->addDays(n * 7);
  } else if (part == "month" || part == "mm" || part == "m" || part == "year" || part == "yy" || part == "yyyy" ||
             part == "quarter" || part == "qq" || part == "q") {
    // The first letter picks the multiplier: year parts start with 'y', quarter parts with 'q',
    // the rest are months; 'qq' with 2 moves 6 months.
    std::int64_t months = n * (part[0] == 'y' ? 12 : part[0] == 'q' ? 3 : 1);
    // Only the date fields change; r still holds the time copied from the argument.
    const calendar::Ymd moved = calendar::addMonths({d->year, d->month, d->day}, static_cast<int>(months));
    r.year = moved.year;
    r.month = moved.month;
    r.day = moved.day;
  } else if (std::int64_t ms = partMillis(part)) {
    // Example: 'hh' with 2 adds 7,200,000 to the millisecond of the day, rebuilt with the same day
    // number through fromDayNumber.
    r = DateTime::fromDayNumber(d->dayNumber(), d->millisOfDay() + n * ms);
  } else {
    return sqlite3_result_error(ctx, ("DATEADD: parte de fecha no admitida: " + part).c_str(), -1);
  }
  resultText(ctx, r.toString());
}

void fnDateDiff(sqlite3_context* ctx, int, sqlite3_value** a) {
  if (sqlite3_value_type(a[1]) == SQLITE_NULL || sqlite3_value_type(a[2]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  // Day, month and year differences compare calendar fields, ignoring time: December of one year
  // to January of the next gives 12 - 11 = 1 month.
  std::string part = textArg(a[0]);
  auto x = dateArg(a[1]), y = dateArg(a[2]);
  if (!x) return dateError(ctx, a[1]);
  if (!y) return dateError(ctx, a[2]);
  std::int64_t r;
  if (part == "day" || part == "dd" || part == "d")
    r = y->dayNumber() - x->dayNumber();
  else if (part == "month" || part == "mm" || part == "m")
    r = (y->year - x->year) * 12LL + (y->month - x->month);
  else if (part == "year" || part == "yy" || part == "yyyy")
    r = y->year - x->year;
  else if (std::int64_t ms = partMillis(part))
    r = ((y->dayNumber() - x->dayNumber()) * 86400000 + y->millisOfDay() - x->millisOfDay()) / ms;
  else
    return sqlite3_result_error(ctx, ("DATEDIFF: parte de fecha no admitida: " + part).c_str(), -1);
  sqlite3_result_int64(ctx, r);
}

void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** a) {
  // Also registered as tsql_datename, so both names return the same number.
  if (sqlite3_value_type(a[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string part = textArg(a[0]);
  auto d = dateArg(a[1]);
  if (!d) return dateError(ctx, a[1]);
  int r;
  if (part == "year" || part == "yy" || part == "yyyy")
    r = d->year;
  else if (part == "month" || part == "mm" || part == "m")
    r = d->month;
  else if (part == "day" || part == "dd" || part == "d")
    r = d->day;
  else if (part == "hour" || part == "hh")
    r = d->hour;
  else if (part == "minute" || part == "mi" || part == "n")
    r = d->minute;
  else if (part == "second" || part == "ss" || part == "s")
    r = d->second;
  else
    return sqlite3_result_error(ctx, ("DATEPART: parte de fecha no admitida: " + part).c_str(), -1);
  sqlite3_result_int(ctx, r);
}

// a + b with T-SQL's meaning decided by the values: numbers add, a date-time
// and a number add days, otherwise the texts are joined. NULL gives NULL.
void addOrSub(sqlite3_context* ctx, sqlite3_value** a, bool subtract) {
  // Tried in order: both numbers, date-time text with a number, number with date-time text
  // (addition only), date minus date, then joined text.
  int ta = sqlite3_value_type(a[0]), tb = sqlite3_value_type(a[1]);
  if (ta == SQLITE_NULL || tb == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (isNumber(a[0]) && isNumber(a[1])) {
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
      sqlite3_int64 x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]), r;
      // The compiler's overflow builtins detect int64 overflow; on overflow the code falls through
      // to the double sum, so INT64_MAX + 1 becomes a double.
      if (!(subtract ? __builtin_sub_overflow(x, y, &r) : __builtin_add_overflow(x, y, &r)))
        return sqlite3_result_int64(ctx, r);
    }
    double x = sqlite3_value_double(a[0]), y = sqlite3_value_double(a[1]);
    return sqlite3_result_double(ctx, subtract ? x - y : x + y);
  }
  // A date-time (stored as text) with a number of days.
  if (ta == SQLITE_TEXT && isNumber(a[1])) {
    std::string s(text::trimRight(textArg(a[0])));
    // Only trimmed text of at least 19 characters that parses counts as a date-time; 0.5 days adds
    // 12 hours, and subtracting negates the days.
    if (s.size() >= 19)
      if (auto d = DateTime::parse(s)) {
        double days = sqlite3_value_double(a[1]);
        return resultText(ctx, d->addFractionalDays(subtract ? -days : days).toString());
      }
  }
  // A number before a date-time is read as days only for addition; number minus date-time goes to
  // the subtract branch below.
  if (!subtract && tb == SQLITE_TEXT && isNumber(a[0])) {
    std::string s(text::trimRight(textArg(a[1])));
    if (s.size() >= 19)
      if (auto d = DateTime::parse(s))
        return resultText(ctx, d->addFractionalDays(sqlite3_value_double(a[0])).toString());
  }
  if (subtract) {
    // date - date: days between them, as a number
    auto x = dateArg(a[0]), y = dateArg(a[1]);
    // Example: two date-times 36 hours apart give 1.5; if either side is unreadable both are
    // converted to doubles instead.
    if (x && y)
      return sqlite3_result_double(
          ctx, static_cast<double>((x->dayNumber() - y->dayNumber()) * 86400000 + x->millisOfDay() - y->millisOfDay()) /
                   86400000.0);
    double p = sqlite3_value_double(a[0]), q = sqlite3_value_double(a[1]);
    return sqlite3_result_double(ctx, p - q);
  }
  // Any other addition joins the texts, including number plus text that is not a date-time.
  resultText(ctx, textArg(a[0]) + textArg(a[1]));
}
void fnAdd(sqlite3_context* ctx, int, sqlite3_value** a) {
  addOrSub(ctx, a, false);
}
void fnSub(sqlite3_context* ctx, int, sqlite3_value** a) {
  addOrSub(ctx, a, true);
}

// Splits "db.dbo.[name]" style names into their last part and database.
void splitObjectName(const std::string& full, std::string& database, std::string& name) {
  // Brackets quote a part, ']]' inside brackets is one ']', dots outside brackets split parts, and
  // double quotes are dropped; "db.dbo.[a.b]" gives name 'a.b' and database 'db', while 'dbo.T'
  // gives an empty database.
  std::vector<std::string> parts(1);
  bool bracket = false;
  for (std::size_t i = 0; i < full.size(); ++i) {
    char c = full[i];
    if (bracket) {
      if (c == ']') {
        if (i + 1 < full.size() && full[i + 1] == ']') {
          parts.back() += ']';
          ++i;
        } else {
          bracket = false;
        }
      } else {
        parts.back() += c;
      }
    } else if (c == '[') {
      bracket = true;
    } else if (c == '.') {
      parts.emplace_back();
    } else if (c != '"') {
      parts.back() += c;
    }
  }
  name = parts.back();
  database = parts.size() >= 3 ? parts[0] : std::string();
}

// The first column of the first row of `sql` (binding `arg` to ?1 when given)
// as the function's result: NULL when the statement names an object that does
// not exist or gives no row, as the catalogue functions answer for a missing
// object; an engine error otherwise.
void singleInteger(sqlite3_context* ctx, const std::string& sql, const std::string* arg) {
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* raw = nullptr;
  // A statement that does not compile, such as one naming a missing table, gives NULL rather than
  // an error.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return sqlite3_result_null(ctx);
  // Owning the handle finalizes it on every return below.
  SqliteStatement st(raw);
  if (arg && sqlite3_bind_text(st.get(), 1, arg->c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)
    return sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
  int rc = sqlite3_step(st.get());
  // Only the first column of the first row is read, as a 64-bit integer.
  if (rc == SQLITE_ROW) return sqlite3_result_int64(ctx, sqlite3_column_int64(st.get(), 0));
  if (rc == SQLITE_DONE) return sqlite3_result_null(ctx);
  sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
}

// OBJECT_ID('dbo.Name'[, type]): the table's row id in the catalogue, or NULL.
void fnObjectId(sqlite3_context* ctx, int argc, sqlite3_value** a) {
  if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string database, name;
  splitObjectName(textArg(a[0]), database, name);
  std::string type = argc > 1 ? text::toUpper(text::trimRight(textArg(a[1]))) : std::string();
  // 'U' limits the search to tables, 'V' to views; any other or no type accepts both.
  const char* types = type == "U" ? "('table')" : type == "V" ? "('view')" : "('table','view')";
  // Names of temporary tables, starting with '#', always give NULL.
  if (name.rfind("#", 0) == 0) return sqlite3_result_null(ctx);
  std::string schema = "main";
  sqlite3* db = sqlite3_context_db_handle(ctx);
  if (!database.empty()) {
    // databases other than the main one are looked for among the attached
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_database_list WHERE name = ?1 COLLATE NOCASE", -1, &raw,
                           nullptr) != SQLITE_OK)
      return sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    SqliteStatement st(raw);
    if (sqlite3_bind_text(st.get(), 1, database.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK)
      return sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    // A database name that is not attached leaves the schema as main, so 'other.dbo.T' is looked
    // up in the main database.
    if (rc == SQLITE_ROW) schema = database;
  }
  std::string q =
      "SELECT rowid FROM \"" + schema + "\".sqlite_master WHERE type IN " + types + " AND name = ?1 COLLATE NOCASE";
  singleInteger(ctx, q, &name);
}

// A date-time as the engine stores it: "yyyy-mm-dd hh:nn:ss[.fff]".
bool isStoredDateTime(std::string_view s) {
  // The fixed separator positions reject most texts before the full parse runs.
  return s.size() >= 19 && s.size() <= 23 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' &&
         DateTime::parse(s).has_value();
}

// Text compared with a date-time: converted as SQL Server converts it, or an
// error naming the text (never compared as text).
void resultServerDate(sqlite3_context* ctx, sqlite3_value* v) {
  try {
    // dateTimeFromServerText throws DbError for unreadable text, and its message becomes the SQL
    // error.
    resultText(ctx, dateTimeFromServerText(textArg(v)).toString());
  } catch (const DbError& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// tsql_datevalue(v): a value compared with a date-time column.
void fnDateValue(sqlite3_context* ctx, int, sqlite3_value** a) {
  // Non-text values are read through dateArg, so a number means days since 1900-01-01.
  if (sqlite3_value_type(a[0]) != SQLITE_TEXT) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    auto d = dateArg(a[0]);
    if (!d) return dateError(ctx, a[0]);
    return resultText(ctx, d->toString());
  }
  resultServerDate(ctx, a[0]);
}

// tsql_text(v): a value compared with a column that is not a date-time. SQL
// Server pads the shorter text with blanks before comparing, so trailing
// blanks never decide; the stored values carry none.
void fnComparedText(sqlite3_context* ctx, int, sqlite3_value** a) {
  // Only TEXT loses its trailing blanks; numbers, blobs and NULL pass through unchanged.
  if (sqlite3_value_type(a[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, a[0]);
  std::string s = textArg(a[0]);
  resultText(ctx, std::string(text::trimRight(s)));
}

// The text of a value without a copy; valid until the value changes.
std::string_view textView(sqlite3_value* v) {
  // The view points into SQLite's buffer for the argument, so it must not outlive the call or a
  // later conversion of the same value.
  const unsigned char* p = sqlite3_value_text(v);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// tsql_compared's value read as a date-time: the stored text, or the error
// that names it.
struct ComparedDate {
  // When valid is false, text holds the error message instead of the formatted date-time.
  bool valid = false;
  std::string text;
};

// tsql_compared(other, v): a value compared with an expression whose type is
// known only at run time: a date-time when the other side holds one. The
// value is nearly always a literal, the same for every row: its date reading
// is kept with the statement (SQLite's auxiliary data of a constant
// argument) instead of being parsed and formatted again per row.
void fnCompared(sqlite3_context* ctx, int, sqlite3_value** a) {
  // A value that is not text never needs date or blank handling and is returned as given.
  if (sqlite3_value_type(a[1]) != SQLITE_TEXT) return sqlite3_result_value(ctx, a[1]);
  if (sqlite3_value_type(a[0]) == SQLITE_TEXT && isStoredDateTime(textView(a[0]))) {
    // Slot 1 belongs to argument a[1]; for a constant argument SQLite keeps the entry from one row
    // to the next.
    auto* kept = static_cast<ComparedDate*>(sqlite3_get_auxdata(ctx, 1));
    // fresh owns a new entry until ownership passes to SQLite below.
    std::unique_ptr<ComparedDate> fresh;
    if (!kept) {
      fresh = std::make_unique<ComparedDate>();
      try {
        fresh->text = dateTimeFromServerText(textArg(a[1])).toString();
        fresh->valid = true;
      } catch (const DbError& e) {
        fresh->text = e.what();
      }
      kept = fresh.get();
    }
    if (kept->valid)
      sqlite3_result_text(ctx, kept->text.data(), static_cast<int>(kept->text.size()), SQLITE_TRANSIENT);
    else
      sqlite3_result_error(ctx, kept->text.c_str(), -1);
    // Last: SQLite may free the data at once (it keeps it only for a constant).
    if (fresh) sqlite3_set_auxdata(ctx, 1, fresh.release(), [](void* p) { delete static_cast<ComparedDate*>(p); });
    // The date branch ends here, whether the kept reading was an error or a value.
    return;
  }
  std::string_view s = textView(a[1]);
  std::string_view trimmed = text::trimRight(s);
  // Text without trailing blanks is returned as the same value, avoiding a copy.
  if (trimmed.size() == s.size()) return sqlite3_result_value(ctx, a[1]);
  sqlite3_result_text(ctx, trimmed.data(), static_cast<int>(trimmed.size()), SQLITE_TRANSIENT);
}

// LIKE as SQL Server reads it: % and _, character classes [abc], [a-z] and
// [^abc], an optional escape character; letters compared without regard to
// case (accents count), as the database's default collation does.
std::u32string decodeFolded(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes; a stray continuation or invalid lead
    // byte counts as one character of its own value.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes.
    // Example: 0xC3 0xA9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    std::size_t j = i + 1;
    // A sequence cut short by the end of the text keeps the bits read so far.
    for (int k = 0; k < extra && j < s.size(); ++k, ++j) c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    out.push_back(text::foldLatin1(c));
    i = j;
  }
  return out;
}

struct LikeItem {
  // Any is consumed by likeMatches itself; matches handles One, Literal and Class.
  enum Kind { Any, One, Literal, Class } kind;
  char32_t c = 0;
  bool negate = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
  bool matches(char32_t x) const {
    if (kind == One) return true;
    if (kind == Literal) return x == c;
    bool in = false;
    for (auto [lo, hi] : ranges) in = in || (x >= lo && x <= hi);
    // A class matches when any of its ranges holds x, and negate inverts that.
    return in != negate;
  }
};

std::vector<LikeItem> parseLike(const std::u32string& p, std::optional<char32_t> escape) {
  std::vector<LikeItem> items;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    // An escape as the last pattern character has nothing to protect and is kept as a literal
    // below.
    if (escape && c == *escape && i + 1 < p.size()) {
      items.push_back({LikeItem::Literal, p[++i]});
    } else if (c == '%') {
      // Runs of % collapse into one Any, which keeps the backtracking in likeMatches shorter.
      if (items.empty() || items.back().kind != LikeItem::Any) items.push_back({LikeItem::Any});
    } else if (c == '_') {
      items.push_back({LikeItem::One});
    } else if (c == '[' && p.find(']', i + 2) != std::u32string::npos) {
      std::size_t close = p.find(']', i + 2);
      LikeItem item{LikeItem::Class};
      std::size_t k = i + 1;
      // '^' negates only when something follows it before the closing bracket; '[^]' is a class
      // holding '^'.
      if (p[k] == '^' && close > k + 1) {
        item.negate = true;
        ++k;
      }
      for (; k < close; ++k) {
        // 'a-c' becomes the range a..c; a '-' with no end before the bracket is a member itself.
        if (k + 2 < close && p[k + 1] == '-')
          item.ranges.emplace_back(p[k], p[k + 2]), k += 2;
        else
          item.ranges.emplace_back(p[k], p[k]);
      }
      items.push_back(std::move(item));
      i = close;
    } else {
      items.push_back({LikeItem::Literal, c});
    }
  }
  return items;
}

bool likeMatches(const std::vector<LikeItem>& items, const std::u32string& s) {
  // Greedy walk that returns to the last % on a mismatch.
  std::size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < items.size() && items[pi].kind == LikeItem::Any) {
      // star records the last % and mark the text position it has swallowed up to.
      star = pi++;
      mark = si;
    } else if (pi < items.size() && items[pi].matches(s[si])) {
      ++pi;
      ++si;
    } else if (star != std::string::npos) {
      pi = star + 1;
      // On a mismatch the last % takes one more character and matching resumes after it. Example:
      // '%b' against 'ab' fails 'b' against 'a', retries at 'b', and matches.
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < items.size() && items[pi].kind == LikeItem::Any) ++pi;
  // Trailing % items match the empty rest, so 'ab%' matches 'ab'.
  return pi == items.size();
}

// like(pattern, text[, escape]): what "text LIKE pattern [ESCAPE e]" calls.
void fnLike(sqlite3_context* ctx, int n, sqlite3_value** a) {
  // Arguments come pattern first, the order SQLite's LIKE operator calls like() with.
  if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL ||
      (n == 3 && sqlite3_value_type(a[2]) == SQLITE_NULL))
    return sqlite3_result_null(ctx);
  std::optional<char32_t> escape;
  if (n == 3) {
    std::u32string e = decodeFolded(textArg(a[2]));
    // The escape must decode to exactly one character.
    if (e.size() != 1) return sqlite3_result_error(ctx, "El carácter de escape de LIKE debe ser uno solo.", -1);
    escape = e[0];
  }
  // Pattern and text are folded alike, so letters compare without regard to case.
  std::vector<LikeItem> items = parseLike(decodeFolded(textArg(a[0])), escape);
  sqlite3_result_int(ctx, likeMatches(items, decodeFolded(textArg(a[1]))) ? 1 : 0);
}

// Rows of a table of the main database (sys.partitions' rows column).
void fnTableRows(sqlite3_context* ctx, int, sqlite3_value** a) {
  std::string name = textArg(a[0]);
  std::string quoted = "\"";
  // Double quotes in the name are doubled before the name is wrapped in quotes; a missing table
  // fails to compile and singleInteger gives NULL.
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  singleInteger(ctx, "SELECT count(*) FROM main." + quoted, nullptr);
}

}  // namespace

void registerSqliteFunctions(sqlite3* db) {
  // Names repeat with different argument counts; SQLite picks the entry matching the call's arity.
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  // Registering like replaces SQLite's own LIKE for this connection; year, month, day and
  // OBJECT_ID keep their T-SQL names without the prefix.
  static const Fn kFunctions[] = {
      {"tsql_len", 1, fnLen, true},
      {"tsql_left", 2, fnLeft, true},
      {"tsql_right", 2, fnRight, true},
      {"tsql_getdate", 0, fnGetDate, false},
      {"tsql_charindex", 2, fnCharIndex, true},
      {"tsql_charindex", 3, fnCharIndex, true},
      {"tsql_isnumeric", 1, fnIsNumeric, true},
      {"tsql_space", 1, fnSpace, true},
      {"tsql_replicate", 2, fnReplicate, true},
      {"tsql_ceiling", 1, fnCeiling, true},
      {"tsql_floor", 1, fnFloor, true},
      {"year", 1, fnYear, true},
      {"month", 1, fnMonth, true},
      {"day", 1, fnDay, true},
      {"tsql_datetime", 1, fnDateTime, true},
      {"tsql_date", 1, fnDate, true},
      {"tsql_decimal", 2, fnDecimal, true},
      {"tsql_convert", 2, fnConvert, true},
      {"tsql_convert", 3, fnConvert, true},
      {"tsql_dateadd", 3, fnDateAdd, true},
      {"tsql_datediff", 3, fnDateDiff, true},
      {"tsql_datepart", 2, fnDatePart, true},
      {"tsql_datename", 2, fnDatePart, true},
      {"tsql_add", 2, fnAdd, true},
      {"tsql_sub", 2, fnSub, true},
      {"tsql_object_id", 1, fnObjectId, false},
      {"tsql_object_id", 2, fnObjectId, false},
      {"OBJECT_ID", 1, fnObjectId, false},
      {"OBJECT_ID", 2, fnObjectId, false},
      {"tsql_table_rows", 1, fnTableRows, false},
      {"tsql_datevalue", 1, fnDateValue, true},
      {"tsql_text", 1, fnComparedText, true},
      {"tsql_compared", 2, fnCompared, true},
      {"like", 2, fnLike, true},
      {"like", 3, fnLike, true},
  };
  for (const Fn& f : kFunctions) {
    // Time- and content-dependent functions (getdate, object_id, table_rows) are registered
    // without SQLITE_DETERMINISTIC, so SQLite never treats their results as fixed.
    int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    // The first refusal throws; functions registered before it stay registered.
    if (sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw DbError(std::string("No se pudo registrar la función ") + f.name + ": " + sqlite3_errmsg(db));
  }
}

}  // namespace orva::db
