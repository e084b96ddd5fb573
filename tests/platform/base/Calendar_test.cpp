/*
 * Checks the civil-calendar helpers: day counts from 1970-01-01 in both directions, month
 * arithmetic that clamps to the target month's last day, and strict ISO date parsing. Results are
 * compared as formatDmy text, so a failing case prints a readable date.
 */
#include "platform/base/Calendar.h"

#include <gtest/gtest.h>

namespace orva::calendar {
namespace {

TEST(BaseCalendar, CountsCivilDaysBothWays) {
  struct Case {
    Ymd day;
    std::int64_t days;
  } cases[] = {
      {{1970, 1, 1}, 0},     {{1969, 12, 31}, -1}, {{2000, 2, 29}, 11016},
      {{2024, 3, 1}, 19783}, {{1, 1, 1}, -719162}, {{9999, 12, 31}, 2932896},
  };
  // Each case runs both ways: date to day count, then the count back to a date, compared as
  // dd/mm/yyyy text.
  for (const auto& c : cases) {
    EXPECT_EQ(daysFromCivil(c.day.year, c.day.month, c.day.day), c.days) << c.days;
    const Ymd back = civilFromDays(c.days);
    EXPECT_EQ(formatDmy(back.year, back.month, back.day), formatDmy(c.day.year, c.day.month, c.day.day)) << c.days;
  }
  // daysFromCivil does not refuse an impossible date: 29 February 2023 counts as the day after 28
  // February, the same number as 1 March.
  EXPECT_EQ(daysFromCivil(2023, 2, 29), daysFromCivil(2023, 3, 1));
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  // 1900 is divisible by 4 but is a century not divisible by 400, so its February has 28 days;
  // 2000 is divisible by 400 and so is leap.
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_TRUE(isLeapYear(2000));
}

TEST(BaseCalendar, MovesByMonthsKeepingTheDayOrTheMonthsLastDay) {
  struct Case {
    Ymd from;
    int months;
    const char* expected;
  } cases[] = {
      {{2024, 3, 31}, -1, "29/02/2024"},  {{2023, 3, 31}, -1, "28/02/2023"}, {{2024, 1, 15}, -60, "15/01/2019"},
      {{2024, 1, 31}, -13, "31/12/2022"}, {{2024, 12, 31}, 2, "28/02/2025"}, {{2024, 5, 10}, 0, "10/05/2024"},
  };
  // A day past the target month's end clamps: 31 December 2024 plus 2 months lands on 28 February
  // 2025, and 31 January 2024 minus 13 months keeps day 31.
  for (const auto& c : cases) {
    const Ymd got = addMonths(c.from, c.months);
    EXPECT_EQ(formatDmy(got.year, got.month, got.day), c.expected)
        << formatDmy(c.from.year, c.from.month, c.from.day) << " " << c.months;
  }
  EXPECT_EQ(formatDmyHms(2024, 2, 9, 7, 5, 3), "09/02/2024 07:05:03");
}

TEST(BaseCalendar, ReadsIsoDatesAndRefusesDaysThatDoNotExist) {
  struct Case {
    const char* text;
    const char* expected;  // dd/mm/yyyy, or "" when refused
  } cases[] = {
      {"2024-02-29", "29/02/2024"},
      {"2024-02-29T10:00:00", "29/02/2024"},
      {"2023-02-29", ""},
      {"2024-13-01", ""},
      {"2024-1-01", ""},
      {"20240229", ""},
      {"", ""},
      {"2024-02-2x", ""},
  };
  for (const auto& c : cases) {
    const auto d = parseIsoDate(c.text);
    EXPECT_EQ(d ? formatDmy(d->year, d->month, d->day) : "", c.expected) << c.text;
  }
  EXPECT_EQ(formatIsoDate(7, 3, 5), "0007-03-05");
}

}  // namespace
}  // namespace orva::calendar
