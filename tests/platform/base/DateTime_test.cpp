// The one date-time type: the texts every engine and statement uses, and day
// arithmetic.
#include "platform/base/DateTime.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orva::base {
namespace {

// Accepts compact and dashed dates, a space or T before the time, and second fractions cut to
// milliseconds (.1234567 prints .123, .25 prints .250); refuses impossible days, hour 24,
// day-first text and trailing blanks.
TEST(BaseDateTime, ReadsTheFormsEnginesAndStatementsUse) {
  struct Case {
    const char* text;
    const char* iso;  // "" when the text must be refused
  } cases[] = {
      {"20240131", "2024-01-31 00:00:00"},
      {"2024-01-31", "2024-01-31 00:00:00"},
      {"2024-01-31 23:59:59", "2024-01-31 23:59:59"},
      {"2024-01-31T08:05", "2024-01-31 08:05:00"},
      {"2024-02-01 13:45:10.25", "2024-02-01 13:45:10.250"},
      {"2024-02-01 13:45:10.1234567", "2024-02-01 13:45:10.123"},
      {"20230229", ""},
      {"2024-13-01", ""},
      {"2024-01-31 24:00:00", ""},
      {"31/01/2024", ""},
      {"2024-01-31 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = DateTime::parse(c.text);
    // An empty iso marks a text that must be refused; otherwise ASSERT ends the test before an
    // empty optional is dereferenced.
    if (*c.iso == '\0') {
      EXPECT_FALSE(d.has_value());
    } else {
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->toString(), c.iso);
    }
  }
}

TEST(BaseDateTime, DayArithmeticCrossesMonthsYearsAndLeapDays) {
  DateTime d = DateTime::fromDate(2024, 2, 28);
  EXPECT_EQ(d.addDays(1).toDateString(), "2024-02-29");
  EXPECT_EQ(d.addDays(2).toDateString(), "2024-03-01");
  EXPECT_EQ(DateTime::fromDate(2023, 12, 31).addDays(1).toYmd(), "20240101");
  EXPECT_EQ(DateTime::fromDate(2024, 1, 1).addDays(-1).toYmd(), "20231231");
  EXPECT_EQ(DateTime::fromDate(2024, 1, 31).addFractionalDays(0.5).toString(), "2024-01-31 12:00:00");
  // dayNumber counts from 1 January of year 1, not from 1970; the next line round-trips a date
  // through fromDayNumber.
  EXPECT_EQ(DateTime::fromDate(1, 1, 1).dayNumber(), 0);
  EXPECT_EQ(DateTime::fromDayNumber(DateTime::fromDate(2024, 7, 4).dayNumber()).toDateString(), "2024-07-04");
  // Unlike daysFromCivil, fromDate refuses 29 February of a common year by throwing.
  EXPECT_THROW(DateTime::fromDate(2023, 2, 29), std::invalid_argument);
  // Ordering takes in the last field too: two values differing only there are not equal.
  EXPECT_LT(DateTime::fromDate(2024, 1, 31), (DateTime{2024, 1, 31, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace orva::base
