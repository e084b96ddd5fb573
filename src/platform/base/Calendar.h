// Calendar arithmetic and the day-first date texts users read.
//
// Proleptic Gregorian days, month steps and "dd/mm/yyyy" texts over plain
// year/month/day numbers, so that every layer (data access, UI, exports, the
// application and the demo generator) computes and writes dates the same way.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::calendar {

struct Ymd {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..days of the month
};

bool isLeapYear(int year);

// Days of `month` (1..12) in `year`.
int daysInMonth(int year, int month);

// Days from 1970-01-01 to the given day (negative before it). The day need not
// exist: 2024-02-30 counts as 2024-03-01.
std::int64_t daysFromCivil(int year, int month, int day);

// Inverse of daysFromCivil().
Ymd civilFromDays(std::int64_t days);

// The same day `months` later (earlier when negative); a day past the end of
// the target month becomes that month's last day (31/03 less one month is
// 29/02 or 28/02).
Ymd addMonths(const Ymd& date, int months);

// Reads "yyyy-mm-dd" (a time of day after a blank or 'T' is ignored). Empty
// when the text has another shape or names a day that does not exist.
std::optional<Ymd> parseIsoDate(std::string_view text);

// "yyyy-mm-dd".
std::string formatIsoDate(int year, int month, int day);

// "dd/mm/yyyy".
std::string formatDmy(int year, int month, int day);

// "dd/mm/yyyy hh:nn:ss".
std::string formatDmyHms(int year, int month, int day, int hour, int minute, int second);

}  // namespace orva::calendar
