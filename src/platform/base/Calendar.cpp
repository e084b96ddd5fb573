/*
 * Implements the calendar helpers on std::chrono's civil types. Every conversion passes through
 * chrono's year, month and sys_days, and parseIsoDate checks the day it reads with daysInMonth.
 */
#include "platform/base/Calendar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace orva::calendar {

namespace chr = std::chrono;

bool isLeapYear(int year) {
  return chr::year(year).is_leap();
}

int daysInMonth(int year, int month) {
  // year_month_day_last yields the month's final day, so February gives 29 in 2024 and 28 in 2023.
  const chr::year_month_day_last last{chr::year(year), chr::month_day_last(chr::month(static_cast<unsigned>(month)))};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::int64_t daysFromCivil(int year, int month, int day) {
  // sys_days counts from 1970-01-01; a day past the month's end rolls over,
  // as chrono's conversion of a non-existent year_month_day does.
  const chr::year_month_day first{chr::year(year), chr::month(static_cast<unsigned>(month)), chr::day(1)};
  // Example: daysFromCivil(1970, 1, 32) is sys_days of 1970-01-01, which is 0, plus 31, the count
  // of 1970-02-01.
  return chr::sys_days(first).time_since_epoch().count() + (day - 1);
}

Ymd civilFromDays(std::int64_t days) {
  const chr::year_month_day ymd{chr::sys_days(chr::days(days))};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

Ymd addMonths(const Ymd& date, int months) {
  // Month arithmetic on year_month carries across years: 2024-11 plus 3 months is 2025-02.
  const chr::year_month moved =
      chr::year(date.year) / chr::month(static_cast<unsigned>(date.month)) + chr::months(months);
  Ymd out{static_cast<int>(moved.year()), static_cast<int>(static_cast<unsigned>(moved.month())), date.day};
  // Clamping: 2024-01-31 plus one month first keeps day 31, then the min with 29 gives 2024-02-29.
  out.day = std::min(out.day, daysInMonth(out.year, out.month));
  return out;
}

std::optional<Ymd> parseIsoDate(std::string_view s) {
  // Example: "2024-05-06T10:00" is cut to "2024-05-06" before the shape check.
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 'T')) s = s.substr(0, 10);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = starts[k]; i < starts[k] + lengths[k]; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      // Digits accumulate in decimal, so "0042" reads 42; only ASCII digits pass, so signs and
      // blanks are rejected.
      parts[k] = parts[k] * 10 + (s[i] - '0');
    }
  const Ymd d{parts[0], parts[1], parts[2]};
  // The range check rejects shapes that are right but days that do not exist, such as
  // "2023-02-29", since February 2023 has 28 days.
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month))
    return std::nullopt;
  return d;
}

std::string formatIsoDate(int year, int month, int day) {
  char buf[24];
  // %04d pads small years, so year 7 prints as "0007".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string formatDmy(int year, int month, int day) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", day, month, year);
  return buf;
}

std::string formatDmyHms(int year, int month, int day, int hour, int minute, int second) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
  return buf;
}

}  // namespace orva::calendar
