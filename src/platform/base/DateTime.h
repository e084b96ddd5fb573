// A calendar date and time of day with milliseconds, without time zone: the
// one date-time type of every layer.
//
// DateTime carries the values of date, datetime, smalldatetime and datetime2
// columns as the database holds them (no time zone is applied), and the same
// value reaches the report engine, the exports and the screens whole. It is a
// plain value type (an aggregate: DateTime{2024, 1, 31} is midnight of that
// day): copy it freely, any thread may use its own copies.
//
// Its text form "yyyy-mm-dd hh:nn:ss" (with ".fff" when the milliseconds are
// not zero) is also the form in which the embedded engine stores date-times,
// so that text comparison in that engine orders them as time does.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::base {

struct DateTime {
  int year = 1900;      // 1..9999
  int month = 1;        // 1..12
  int day = 1;          // 1..days of the month
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999

  // Midnight of the given day. Throws std::invalid_argument ("Fecha
  // inexistente.") when the date does not exist.
  static DateTime fromDate(int year, int month, int day);

  // Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.f...]]" (also with 'T' instead
  // of the blank) and "yyyymmdd" (SQL Server's unseparated literal). Empty when
  // the text has another shape or names a day or time that does not exist.
  static std::optional<DateTime> parse(std::string_view text);

  // Reads text as SQL Server converts it to a date-time when it is compared
  // with one (a session whose language reads day first, as this system's
  // Spanish installations do): blanks around it ignored; '' is 1900-01-01;
  // the forms of parse(); "yyyymmdd hh:nn[:ss[.fff]]";
  // "dd/mm/yyyy[ hh:nn[:ss]]". Empty otherwise.
  static std::optional<DateTime> parseServerText(std::string_view text);

  // The local date and time of the machine, to the millisecond.
  static DateTime now();

  // True when the fields name a real day and time.
  bool valid() const;

  // "yyyy-mm-dd hh:nn:ss", plus ".fff" when millisecond is not 0.
  std::string toString() const;
  // "yyyy-mm-dd hh:nn:ss" (fraction dropped, never rounded).
  std::string toSecondsString() const;
  // "yyyy-mm-dd".
  std::string toDateString() const;
  // "yyyymmdd", the literal form SQL Server reads regardless of its settings.
  std::string toYmd() const;

  // Days since 0001-01-01 (proleptic Gregorian) and milliseconds of the day.
  std::int64_t dayNumber() const;
  std::int64_t millisOfDay() const { return ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond; }
  // Inverse of dayNumber() + millisOfDay().
  static DateTime fromDayNumber(std::int64_t days, std::int64_t millisOfDay = 0);
  // This instant moved by a whole number of days (negative goes back).
  DateTime addDays(std::int64_t days) const;
  // This instant moved by a number of days with a fraction (SQL Server's
  // datetime + number): the fraction becomes time, rounded to the millisecond.
  DateTime addFractionalDays(double days) const;

  // Fields compare in declaration order, so instants order as time does.
  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

}  // namespace orva::base
