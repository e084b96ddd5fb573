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
  const chr::year_month_day_last last{chr::year(year), chr::month_day_last(chr::month(static_cast<unsigned>(month)))};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

std::int64_t daysFromCivil(int year, int month, int day) {
  // sys_days counts from 1970-01-01; a day past the month's end rolls over,
  // as chrono's conversion of a non-existent year_month_day does.
  const chr::year_month_day first{chr::year(year), chr::month(static_cast<unsigned>(month)), chr::day(1)};
  return chr::sys_days(first).time_since_epoch().count() + (day - 1);
}

Ymd civilFromDays(std::int64_t days) {
  const chr::year_month_day ymd{chr::sys_days(chr::days(days))};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

Ymd addMonths(const Ymd& date, int months) {
  const chr::year_month moved =
      chr::year(date.year) / chr::month(static_cast<unsigned>(date.month)) + chr::months(months);
  Ymd out{static_cast<int>(moved.year()), static_cast<int>(static_cast<unsigned>(moved.month())), date.day};
  out.day = std::min(out.day, daysInMonth(out.year, out.month));
  return out;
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
