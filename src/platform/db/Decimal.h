// An exact decimal number: a 128-bit integer scaled by a power of ten.
//
// Decimal holds the values of SQL decimal/numeric columns of precision up to
// 28 digits and scale up to 8 without passing through a double, so that
// amounts read from the database keep every digit. It is a plain value type:
// copy it freely, any thread may use its own copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::db {

// 128-bit signed integer (a compiler extension of GCC and Clang).
__extension__ typedef __int128 Int128;

class Decimal {
 public:
  // Largest number of digits after the decimal point a Decimal keeps.
  static constexpr int kMaxScale = 8;
  // Largest number of significant digits (precision) a Decimal keeps.
  static constexpr int kMaxPrecision = 28;

  // Zero with scale 0.
  constexpr Decimal() = default;

  // unscaled / 10^scale. `scale` must lie in 0..kMaxScale.
  static Decimal fromUnscaled(Int128 unscaled, int scale);
  static Decimal fromInt64(std::int64_t value) { return fromUnscaled(value, 0); }

  // Parses "[-+]digits[.digits]" (no exponent, no blanks); the scale is the
  // number of digits written after the point. Empty when the text is not such a
  // number, has more than kMaxScale decimals or more than kMaxPrecision digits.
  static std::optional<Decimal> parse(std::string_view text);

  // The double rounded half away from zero to `scale` decimals. Used only for
  // engines that store decimals as binary floating point (the embedded engine):
  // exact for values with at most 15 significant digits. Empty for NaN,
  // infinities and values beyond kMaxPrecision digits.
  static std::optional<Decimal> fromDouble(double value, int scale);

  Int128 unscaled() const { return unscaled_; }
  int scale() const { return scale_; }

  // Same value with another scale; rounds half away from zero when the scale
  // shrinks. `scale` must lie in 0..kMaxScale.
  Decimal rescaled(int scale) const;

  // Exact text: "-" when negative, the integer digits (at least one), and when
  // the scale is above 0 a point and exactly `scale` digits: 12.50 with scale 2
  // is "12.50", -0.5 with scale 3 is "-0.500".
  std::string toString() const;
  // Text without trailing zeros after the point (and without the point when
  // nothing remains): "12.5", "3", "-0.5".
  std::string toPlainString() const;

  // Nearest double (for consumers that need one, like JSON numbers).
  double toDouble() const;
  // Integer part, truncated toward zero. Throws DbError when out of range.
  std::int64_t toInt64() const;

  // Numeric comparison: 1.50 == 1.5.
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend bool operator<(const Decimal& a, const Decimal& b) { return compare(a, b) < 0; }
  static int compare(const Decimal& a, const Decimal& b);

 private:
  Int128 unscaled_ = 0;
  int scale_ = 0;
};

}  // namespace orva::db
