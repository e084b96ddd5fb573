#include "platform/db/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/db/DbError.h"

namespace orva::db {

namespace {

constexpr Int128 kPow10[] = {1,        10,        100,        1000,          10000,          100000,         1000000,
                             10000000, 100000000, 1000000000, 10000000000LL, 100000000000LL, 1000000000000LL};

Int128 pow10(int n) {
  Int128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// 10^28: a Decimal never holds this many integer-plus-fraction digits.
const Int128 kLimit = pow10(Decimal::kMaxPrecision);

}  // namespace

Decimal Decimal::fromUnscaled(Int128 unscaled, int scale) {
  if (scale < 0 || scale > kMaxScale) throw DbError("Escala decimal fuera de rango.");
  Decimal d;
  d.unscaled_ = unscaled;
  d.scale_ = scale;
  return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  Int128 value = 0;
  int digits = 0;
  int scale = 0;
  bool seenPoint = false;
  bool any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any = true;
    if (seenPoint) ++scale;
    if (value != 0 || c != '0') ++digits;
    value = value * 10 + (c - '0');
    if (digits > kMaxPrecision || scale > kMaxScale) return std::nullopt;
  }
  if (!any) return std::nullopt;
  return fromUnscaled(negative ? -value : value, scale);
}

std::optional<Decimal> Decimal::fromDouble(double value, int scale) {
  if (!std::isfinite(value) || scale < 0 || scale > kMaxScale) return std::nullopt;
  // Fast path: the value times 10^scale is (near) an integer well inside a
  // double's exact range, and that integer divided back gives the very same
  // double; then it is the decimal the double stands for.
  static const double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  double scaled = value * kScale[scale];
  if (std::fabs(scaled) < 1125899906842624.0) {  // 2^50
    double r = std::nearbyint(scaled);
    if (r / kScale[scale] == value) return fromUnscaled(static_cast<long long>(r), scale);
  }
  // Through the shortest text that reads back the same double, so that 0.1
  // becomes exactly 0.1 and not 0.1000000000000000055...
  char buf[64];
  const auto written = std::to_chars(buf, buf + sizeof buf, value);
  if (written.ec != std::errc()) return std::nullopt;
  *written.ptr = '\0';
  // buf may be in exponent form; expand into digits and a decimal exponent.
  std::string_view s(buf, static_cast<std::size_t>(written.ptr - buf));
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  std::string digits;
  int exponent = 0;  // value = digits * 10^exponent
  std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  if (e != std::string_view::npos) exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  for (char c : mantissa) {
    if (c == '.') continue;
    digits.push_back(c);
  }
  std::size_t point = mantissa.find('.');
  if (point != std::string_view::npos) exponent -= static_cast<int>(mantissa.size() - point - 1);
  // Scale to `scale` decimals, rounding half away from zero.
  Int128 v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v >= kLimit * 10) return std::nullopt;
  }
  int shift = exponent + scale;
  if (shift >= 0) {
    for (int k = 0; k < shift; ++k) {
      v *= 10;
      if (v >= kLimit) return std::nullopt;
    }
  } else {
    if (-shift > 36) {
      v = 0;
    } else {
      Int128 div = pow10(-shift);
      Int128 q = v / div, r = v % div;
      if (r * 2 >= div) ++q;
      v = q;
    }
  }
  if (v >= kLimit) return std::nullopt;
  return fromUnscaled(negative ? -v : v, scale);
}

Decimal Decimal::rescaled(int scale) const {
  if (scale < 0 || scale > kMaxScale) throw DbError("Escala decimal fuera de rango.");
  if (scale >= scale_) return fromUnscaled(unscaled_ * kPow10[scale - scale_], scale);
  Int128 div = kPow10[scale_ - scale];
  Int128 a = unscaled_ < 0 ? -unscaled_ : unscaled_;
  Int128 q = a / div, r = a % div;
  if (r * 2 >= div) ++q;
  return fromUnscaled(unscaled_ < 0 ? -q : q, scale);
}

std::string Decimal::toString() const {
  // Digits from the last, a point before the last scale_ of them, at least one
  // digit before the point; 64-bit arithmetic while the value fits in it.
  char buf[64];
  char* const end = buf + sizeof buf;
  char* p = end;
  int n = 0;
  auto put = [&](int digit) {
    if (scale_ > 0 && n == scale_) *--p = '.';
    *--p = static_cast<char>('0' + digit);
    ++n;
  };
  const Int128 a = unscaled_ < 0 ? -unscaled_ : unscaled_;
  if (a <= static_cast<Int128>(UINT64_MAX)) {
    auto u = static_cast<std::uint64_t>(a);
    do {
      put(static_cast<int>(u % 10));
      u /= 10;
    } while (u != 0 || n <= scale_);
  } else {
    Int128 w = a;
    do {
      put(static_cast<int>(w % 10));
      w /= 10;
    } while (w != 0 || n <= scale_);
  }
  if (unscaled_ < 0) *--p = '-';
  return std::string(p, end);
}

std::string Decimal::toPlainString() const {
  std::string s = toString();
  if (scale_ == 0) return s;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

double Decimal::toDouble() const {
  // An unscaled value and a power of ten that are both exact doubles give the
  // correctly rounded quotient, which is what reading the decimal text gives;
  // the rare wider values go through the text.
  static const double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr Int128 kExactLimit = Int128(1) << 53;
  if (unscaled_ > -kExactLimit && unscaled_ < kExactLimit && scale_ >= 0 && scale_ <= 22)
    return static_cast<double>(static_cast<std::int64_t>(unscaled_)) / kExact[scale_];
  return std::strtod(toString().c_str(), nullptr);
}

std::int64_t Decimal::toInt64() const {
  Int128 q = unscaled_ / kPow10[scale_];
  if (q > INT64_MAX || q < INT64_MIN) throw DbError("El valor decimal no cabe en un entero de 64 bits: " + toString());
  return static_cast<std::int64_t>(q);
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
  int s = a.scale_ > b.scale_ ? a.scale_ : b.scale_;
  Int128 x = a.unscaled_ * kPow10[s - a.scale_];
  Int128 y = b.unscaled_ * kPow10[s - b.scale_];
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace orva::db
