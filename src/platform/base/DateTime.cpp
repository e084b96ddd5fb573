/*
 * Implements DateTime parsing, formatting and day arithmetic on top of the calendar helpers. parse
 * reads compact "yyyymmdd" and ISO texts. parseServerText also accepts padded, "yyyymmdd hh:mm"
 * and "d/m/yyyy" forms, rewrites them as ISO and hands them to parse; each parsed result passes
 * valid(). Day arithmetic goes through a day number counted from 0001-01-01, which addDays and
 * addFractionalDays turn back into fields with fromDayNumber.
 */
#include "platform/base/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/base/Calendar.h"

namespace orva::base {

namespace {

// Days of 0001-01-01 relative to 1970-01-01.
const std::int64_t kEpochShift = calendar::daysFromCivil(1, 1, 1);

// Reads exactly n ASCII digits at pos into out, leaving out untouched when a character is missing
// or is not a digit.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

DateTime DateTime::fromDate(int year, int month, int day) {
  DateTime d;
  d.year = year;
  d.month = month;
  d.day = day;
  // Unlike daysFromCivil, this does not roll over: 2023-02-29 or year 0 throws instead.
  if (!d.valid()) throw std::invalid_argument("Fecha inexistente.");
  return d;
}

bool DateTime::valid() const {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= calendar::daysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 59 && millisecond >= 0 && millisecond <= 999;
}

std::optional<DateTime> DateTime::parse(std::string_view s) {
  DateTime d;
  // Eight characters can only be the compact form: "20240229" reads as 2024-02-29, and any
  // non-digit fails.
  if (s.size() == 8) {
    if (!digitsAt(s, 0, 4, d.year) || !digitsAt(s, 4, 2, d.month) || !digitsAt(s, 6, 2, d.day)) return std::nullopt;
    return d.valid() ? std::optional(d) : std::nullopt;
  }
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digitsAt(s, 0, 4, d.year) || !digitsAt(s, 5, 2, d.month) || !digitsAt(s, 8, 2, d.day)) return std::nullopt;
  if (s.size() > 10) {
    // After the date, the time needs a blank or 'T' and at least "hh:mm"; "2024-01-02 10:30" is
    // accepted without reading seconds.
    if ((s[10] != ' ' && s[10] != 'T') || s.size() < 16 || s[13] != ':') return std::nullopt;
    if (!digitsAt(s, 11, 2, d.hour) || !digitsAt(s, 14, 2, d.minute)) return std::nullopt;
    std::size_t pos = 16;
    if (s.size() > 16) {
      if (s[16] != ':' || !digitsAt(s, 17, 2, d.second)) return std::nullopt;
      pos = 19;
      if (s.size() > 19) {
        if (s[19] != '.' || s.size() == 20) return std::nullopt;
        int ms = 0, n = 0;
        for (std::size_t i = 20; i < s.size(); ++i) {
          if (s[i] < '0' || s[i] > '9') return std::nullopt;
          // Only the first three fraction digits count; the rest must still be digits but are
          // dropped. Short fractions are scaled up, so ".5" gives 500 ms and ".1234" gives 123.
          if (n < 3) ms = ms * 10 + (s[i] - '0');
          ++n;
        }
        while (n < 3) {
          ms *= 10;
          ++n;
        }
        d.millisecond = ms;
      }
    }
    (void)pos;
  }
  return d.valid() ? std::optional(d) : std::nullopt;
}

std::optional<DateTime> DateTime::parseServerText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Only spaces are trimmed; text that is all spaces gives a default DateTime rather than an empty
  // result.
  if (s.empty()) return DateTime{};  // SQL Server reads '' as 1900-01-01
  if (auto d = parse(s)) return d;
  int year = 0, month = 0, day = 0;
  std::string_view time;
  // "20240105 10:30" takes the compact date and keeps "10:30" as the time to append.
  if (s.size() > 9 && s[8] == ' ' && digitsAt(s, 0, 4, year) && digitsAt(s, 4, 2, month) && digitsAt(s, 6, 2, day)) {
    time = s.substr(9);
  } else {
    // d/m/yyyy with one or two digits for day and month.
    std::size_t p1 = s.find('/'), p2 = p1 == std::string_view::npos ? p1 : s.find('/', p1 + 1);
    // The slash positions limit day and month to one or two digits: "5/1/2024" has p1 at 1 and p2
    // at 3.
    if (p2 == std::string_view::npos || p1 < 1 || p1 > 2 || p2 - p1 < 2 || p2 - p1 > 3) return std::nullopt;
    if (!digitsAt(s, 0, p1, day) || !digitsAt(s, p1 + 1, p2 - p1 - 1, month) || !digitsAt(s, p2 + 1, 4, year))
      return std::nullopt;
    // When four year digits end the text, the result is a date alone; otherwise a blank must
    // follow the year, and the rest is read as the time.
    if (s.size() == p2 + 5) {
      DateTime d;
      d.year = year;
      d.month = month;
      d.day = day;
      return d.valid() ? std::optional(d) : std::nullopt;
    }
    if (s[p2 + 5] != ' ') return std::nullopt;
    time = s.substr(p2 + 6);
  }
  char iso[16];
  // The date is rebuilt as ISO so that parse validates the whole text: "5/1/2024 10:30" becomes
  // "2024-01-05 10:30".
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d ", year, month, day);
  return parse(std::string(iso) + std::string(time));
}

DateTime DateTime::now() {
  auto tp = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  // The milliseconds come from the same time point as the seconds, so both describe one instant;
  // localtime_r supplies the fields in the local zone.
  d.millisecond =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000);
  return d;
}

std::string DateTime::toString() const {
  char buf[40];
  // A zero millisecond is left out, so noon prints as "2024-01-05 12:00:00", while 12:00:00.250
  // keeps ".250".
  if (millisecond != 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute, second,
                  millisecond);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

std::string DateTime::toSecondsString() const {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

std::string DateTime::toDateString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string DateTime::toYmd() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

std::int64_t DateTime::dayNumber() const {
  // Subtracting kEpochShift makes 0001-01-01 day 0, so 1970-01-01 is day 719162.
  return calendar::daysFromCivil(year, month, day) - kEpochShift;
}

DateTime DateTime::fromDayNumber(std::int64_t days, std::int64_t millis) {
  // Whole days are first moved out of the millisecond count, and a negative remainder borrows a
  // day: -1 ms on day 10 gives day 9 at 23:59:59.999.
  days += millis / 86400000;
  millis %= 86400000;
  if (millis < 0) {
    millis += 86400000;
    --days;
  }
  DateTime d;
  const calendar::Ymd ymd = calendar::civilFromDays(days + kEpochShift);
  d.year = ymd.year;
  d.month = ymd.month;
  d.day = ymd.day;
  d.hour = static_cast<int>(millis / 3600000);
  d.minute = static_cast<int>(millis / 60000 % 60);
  d.second = static_cast<int>(millis / 1000 % 60);
  d.millisecond = static_cast<int>(millis % 1000);
  return d;
}

DateTime DateTime::addDays(std::int64_t days) const {
  return fromDayNumber(dayNumber() + days, millisOfDay());
}

DateTime DateTime::addFractionalDays(double days) const {
  // The fraction is rounded to whole milliseconds: 0.5 days adds 43200000 ms, and fromDayNumber
  // carries anything past midnight into the day.
  auto millis = static_cast<std::int64_t>(std::llround(days * 86400000.0));
  return fromDayNumber(dayNumber(), millisOfDay() + millis);
}

}  // namespace orva::base
