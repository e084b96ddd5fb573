// The value types: exact decimals, the form every engine converts numbers
// through (date-times: tests/platform/base/DateTime_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/db/DataAccess.h"

namespace orva::db {
namespace {

TEST(DbDecimal, ParsesAndWritesExactly) {
  struct Case {
    const char* text;
    const char* exact;  // toString: the scale as written
    const char* plain;  // toPlainString
  } cases[] = {
      {"0", "0", "0"},
      {"12.50", "12.50", "12.5"},
      {"-0.5", "-0.5", "-0.5"},
      {"+3.", "3", "3"},
      {".25", "0.25", "0.25"},
      {"99999999999999999999.12345678", "99999999999999999999.12345678", "99999999999999999999.12345678"},
      {"-0.00000001", "-0.00000001", "-0.00000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = Decimal::parse(c.text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->toString(), c.exact);
    EXPECT_EQ(d->toPlainString(), c.plain);
  }
  for (const char* bad : {"", "-", "1e5", "1.2.3", " 1", "0.123456789", "12345678901234567890123456789"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Decimal::parse(bad).has_value());
  }
}

// toDouble divides by a power of ten where both are exact doubles; the result
// must be the double that reading the decimal text gives, which JSON answers
// and exports print.
TEST(DbDecimal, ToDoubleEqualsReadingTheText) {
  std::uint64_t state = 88172645463325252ull;  // xorshift: the same values every run
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    const int scale = static_cast<int>(next() % 9);
    const int bits = 1 + static_cast<int>(next() % 62);
    Int128 unscaled = static_cast<Int128>(next() >> (64 - bits));
    if (next() & 1) unscaled = -unscaled;
    Decimal d = Decimal::fromUnscaled(unscaled, scale);
    ASSERT_EQ(d.toDouble(), std::strtod(d.toString().c_str(), nullptr)) << d.toString();
  }
  for (const char* text :
       {"0.1", "0.3", "1234.5678", "-0.00000001", "9007199254740993", "99999999999999999999.12345678"}) {
    Decimal d = *Decimal::parse(text);
    EXPECT_EQ(d.toDouble(), std::strtod(text, nullptr)) << text;
  }
}

TEST(DbDecimal, RoundsHalfAwayFromZeroAndComparesByValue) {
  EXPECT_EQ(Decimal::parse("2.345")->rescaled(2).toString(), "2.35");
  EXPECT_EQ(Decimal::parse("-2.345")->rescaled(2).toString(), "-2.35");
  EXPECT_EQ(Decimal::parse("2.344")->rescaled(2).toString(), "2.34");
  EXPECT_EQ(Decimal::parse("7")->rescaled(4).toString(), "7.0000");
  EXPECT_TRUE(*Decimal::parse("1.50") == *Decimal::parse("1.5"));
  EXPECT_TRUE(*Decimal::parse("-1") < *Decimal::parse("0.00000001"));
  // Doubles become the decimal they stand for, not their binary expansion.
  struct Case {
    double v;
    int scale;
    const char* exact;
  } cases[] = {{0.1, 8, "0.10000000"}, {0.1 + 0.2, 8, "0.30000000"},          {1234567.12345678, 8, "1234567.12345678"},
               {-2.5, 0, "-3"},        {1e20, 2, "100000000000000000000.00"}, {364.306, 3, "364.306"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exact);
    auto d = Decimal::fromDouble(c.v, c.scale);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->toString(), c.exact);
  }
  EXPECT_FALSE(Decimal::fromDouble(1e40, 0).has_value());
}

}  // namespace
}  // namespace orva::db
