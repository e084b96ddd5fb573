#include "api/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/Text.h"
#include "platform/db/DateTime.h"
#include "platform/db/Query.h"

namespace orva::api {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr double kPow10Double[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
constexpr std::uint64_t kPow10[] = {1u,
                                    10u,
                                    100u,
                                    1000u,
                                    10000u,
                                    100000u,
                                    1000000u,
                                    10000000u,
                                    100000000u,
                                    1000000000u,
                                    10000000000u,
                                    100000000000u,
                                    1000000000000u,
                                    10000000000000u,
                                    100000000000000u,
                                    1000000000000000u,
                                    10000000000000000u,
                                    100000000000000000u,
                                    1000000000000000000u,
                                    10000000000000000000u};

const char kHex[] = "0123456789ABCDEF";

void appendUnit(std::string& out, unsigned unit) {
  out += "\\u";
  out.push_back(kHex[(unit >> 12) & 15]);
  out.push_back(kHex[(unit >> 8) & 15]);
  out.push_back(kHex[(unit >> 4) & 15]);
  out.push_back(kHex[unit & 15]);
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i.
// Malformed sequences give U+FFFD and advance one byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  bool malformed = false;
  const char32_t cp = text::nextCodePoint(s, i, &malformed);
  return malformed ? 0xFFFD : cp;
}

// Bytes written as they are: 32..127 except '"', '\\' and '/'.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 32; c <= 127; ++c) plain[c] = c != '"' && c != '\\' && c != '/';
  }
};
constexpr PlainBytes kPlain;

// The letter of the two-character escape of a byte (n for a newline), or 0.
struct ShortEscapes {
  char of[256] = {};
  constexpr ShortEscapes() {
    of[static_cast<unsigned char>('"')] = '"';
    of[static_cast<unsigned char>('\\')] = '\\';
    of[static_cast<unsigned char>('/')] = '/';
    of[static_cast<unsigned char>('\b')] = 'b';
    of[static_cast<unsigned char>('\t')] = 't';
    of[static_cast<unsigned char>('\n')] = 'n';
    of[static_cast<unsigned char>('\f')] = 'f';
    of[static_cast<unsigned char>('\r')] = 'r';
  }
};
constexpr ShortEscapes kShortEscape;

// The six-byte escape of a UTF-16 unit (backslash, u, four hex digits) at p.
void writeUnit(char* p, unsigned unit) {
  p[0] = '\\';
  p[1] = 'u';
  p[2] = kHex[(unit >> 12) & 15];
  p[3] = kHex[(unit >> 8) & 15];
  p[4] = kHex[(unit >> 4) & 15];
  p[5] = kHex[unit & 15];
}

// Room a text of `bytes` bytes may take as a JSON string: six bytes out for
// one in at most (a control character as "\u00XX"), and the quotes.
constexpr std::size_t jsonStringBound(std::size_t bytes) {
  return 6 * bytes + 2;
}
constexpr std::size_t kNumberBound = 32;   // "-1.23456789012345E-308" and the like
constexpr std::size_t kIntegerBound = 24;  // "-9223372036854775808"

// Appends what `write` puts at a pointer with room for `bound` bytes (and
// returns the end of): through a buffer on the stack when small, else in the
// string's own room.
template <typename Write>
void appendWritten(std::string& out, std::size_t bound, Write write) {
  if (bound <= 512) {
    char buf[512];
    out.append(buf, static_cast<std::size_t>(write(buf) - buf));
    return;
  }
  const std::size_t old = out.size();
  out.resize(old + bound);
  char* end = write(out.data() + old);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Writes `text` as a JSON string at p (room for jsonStringBound(text.size())
// bytes); returns the end.
char* writeJsonString(char* p, std::string_view text) {
  *p++ = '"';
  const char* const s = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    // Sixteen bytes at a time are stored as they are and kept up to the first
    // that needs an escape. The store stays within the bound: sixteen bytes
    // in may take up to 96 out.
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  slash = _mm_set1_epi8('/');
    while (i + 16 <= size) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, quote)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, slash)));
      const int mask = _mm_movemask_epi8(special);
      const std::size_t plain = mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
      p += plain;
      i += plain;
      if (mask != 0) break;
    }
    if (i == size) break;
#endif
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (kPlain.plain[c]) {
      *p++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (const char e = kShortEscape.of[c]) {
      *p++ = '\\';
      *p++ = e;
      ++i;
      continue;
    }
    char32_t cp;
    const unsigned char next = i + 1 < size ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (c >= 0xC2 && c <= 0xDF && (next & 0xC0) == 0x80) {
      cp = static_cast<char32_t>((c & 0x1F) << 6 | (next & 0x3F));  // two bytes: most accented letters
      i += 2;
    } else {
      cp = nextCodePoint(text, i);
    }
    if (cp >= 0x10000) {  // four bytes in, two escapes out
      cp -= 0x10000;
      writeUnit(p, 0xD800 + static_cast<unsigned>(cp >> 10));
      writeUnit(p + 6, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
      p += 12;
    } else {
      writeUnit(p, static_cast<unsigned>(cp));
      p += 6;
    }
  }
  *p++ = '"';
  return p;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  appendWritten(out, jsonStringBound(text.size()), [text](char* p) { return writeJsonString(p, text); });
}

void appendJsonInner(std::string& out, std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 32) {
      appendUnit(out, c);
    } else {
      out.push_back(ch);
    }
  }
}

namespace {

// Writes a floating number as appendJsonNumber() appends it, at p (room for
// kNumberBound bytes); returns the end, or nullptr for NaN and infinities.
char* writeJsonNumber(char* p, double value) {
  if (!std::isfinite(value)) return nullptr;
  if (value == 0) {
    *p++ = '0';
    return p;
  }
  // The value rounded to 15 significant digits and its decimal exponent.
  // Between 1e-5 and 1e15, where nearly all database values are, this is
  // done without printf's machinery (below); other values take the
  // fixed-precision conversion (std::to_chars rounds exactly as printf's
  // "%.14e" does, without its locale and format parsing).
  char buf[40];
  bool negative = value < 0;
  char digitsBuf[20];
  std::size_t digitCount = 0;
  int exponent = 0;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e15) {
    // A decimal of few places (most database values): found by scaling by a
    // power of ten, and checked by dividing back (exact: IEEE division
    // rounds correctly, and a decimal of at most 15 digits that reads back
    // as the value is its 15-digit rounding).
    for (int k = 0; k < 7; ++k) {
      const double product = magnitude * kPow10Double[k];
      if (product >= 1e15) break;
      // Rounded to the nearest integer, ties to even, as nearbyint() does in
      // the default rounding mode (exact below 2^52), without its call.
      const double scaled = (product + 0x1p52) - 0x1p52;
      if (scaled >= 1e15) break;
      if (scaled / kPow10Double[k] == magnitude) {
        const auto end = std::to_chars(digitsBuf, digitsBuf + sizeof digitsBuf, static_cast<std::uint64_t>(scaled)).ptr;
        digitCount = static_cast<std::size_t>(end - digitsBuf);
        exponent = static_cast<int>(digitCount) - 1 - k;
        break;
      }
    }
  }
  if (digitCount == 0 && magnitude >= 1e-5 && magnitude < 1e15) {
    // Any other value there, rounded exactly in integers.
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const int shift = 1075 - static_cast<int>(bits >> 52);  // value = mantissa / 2^shift; 3..69 here
    // floor(log10(value)), perhaps one too small: 2^(1-shift+52) <= value.
    int decimal = static_cast<int>(std::floor((52 - shift) * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int k = 14 - decimal;
      if (k < 0 || k > 19) break;
      const Wide scaled = static_cast<Wide>(mantissa) * kPow10[k];
      std::uint64_t rounded = static_cast<std::uint64_t>(scaled >> shift);
      const Wide rest = scaled & ((static_cast<Wide>(1) << shift) - 1);
      const Wide half = static_cast<Wide>(1) << (shift - 1);
      if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;  // half to even, as printf
      if (rounded >= kPow10[15]) {
        ++decimal;
        continue;
      }
      if (rounded < kPow10[14]) {
        --decimal;
        continue;
      }
      const auto end = std::to_chars(digitsBuf, digitsBuf + sizeof digitsBuf, rounded).ptr;
      digitCount = static_cast<std::size_t>(end - digitsBuf);
      exponent = decimal;
      break;
    }
  }
  if (digitCount == 0) {
    const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14).ptr;
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    if (negative) s.remove_prefix(1);
    const std::size_t e = s.find('e');
    for (char c : s.substr(0, e))
      if (c != '.') digitsBuf[digitCount++] = c;
    std::string_view exponentText = s.substr(e + 1);
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  }
  while (digitCount > 1 && digitsBuf[digitCount - 1] == '0') --digitCount;
  std::string_view digits(digitsBuf, digitCount);

  if (negative) *p++ = '-';
  auto put = [&p](std::string_view bytes) {
    std::memcpy(p, bytes.data(), bytes.size());
    p += bytes.size();
  };
  if (exponent < -5 || exponent >= 15) {
    *p++ = digits[0];
    if (digits.size() > 1) {
      *p++ = '.';
      put(digits.substr(1));
    }
    *p++ = 'E';
    p = std::to_chars(p, p + 8, exponent).ptr;
  } else if (exponent < 0) {
    put("0.");
    put(std::string_view("00000", static_cast<std::size_t>(-exponent - 1)));
    put(digits);
  } else {
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      put(digits);
      put(std::string_view("00000000000000", intDigits - digits.size()));
    } else {
      put(digits.substr(0, intDigits));
      *p++ = '.';
      put(digits.substr(intDigits));
    }
  }
  return p;
}

}  // namespace

bool appendJsonNumber(std::string& out, double value) {
  char buf[kNumberBound];
  const char* end = writeJsonNumber(buf, value);
  if (end == nullptr) return false;
  out.append(buf, static_cast<std::size_t>(end - buf));
  return true;
}

void appendJsonInteger(std::string& out, std::int64_t value) {
  char buf[kIntegerBound];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

namespace {

void twoDigits(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

constexpr std::size_t kDateBound = 21;  // "\"yyyy-mm-dd hh:nn:ss\""

bool writable(const db::DateTime& d) {
  return d.year >= 0 && d.year <= 9999 && d.month >= 0 && d.month <= 99 && d.day >= 0 && d.day <= 99 && d.hour >= 0 &&
         d.hour <= 99 && d.minute >= 0 && d.minute <= 99 && d.second >= 0 && d.second <= 99;
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" with its quotes, as DateTime writes
// it, without formatting through printf (large answers write many dates), at
// p (room for kDateBound bytes) for a writable() date; returns the end.
char* writeDateTime(char* p, const db::DateTime& d, bool withTime) {
  p[0] = '"';
  twoDigits(p + 1, d.year / 100);
  twoDigits(p + 3, d.year % 100);
  p[5] = '-';
  twoDigits(p + 6, d.month);
  p[8] = '-';
  twoDigits(p + 9, d.day);
  std::size_t n = 11;
  if (withTime) {
    p[11] = ' ';
    twoDigits(p + 12, d.hour);
    p[14] = ':';
    twoDigits(p + 15, d.minute);
    p[17] = ':';
    twoDigits(p + 18, d.second);
    n = 20;
  }
  p[n++] = '"';
  return p + n;
}

// Bytes of a row written before they go to the answer in one append.
constexpr std::size_t kRowScratchBytes = 16u << 10;
constexpr std::size_t kPrefixSlot = 32;  // bytes kept for each member's prefix

}  // namespace

RowObjectWriter::RowObjectWriter(db::Query& query) : query_(query), scratch_(new char[kRowScratchBytes]) {
  const int n = query.fieldCount();
  prefixes_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::string p(1, i ? ',' : '{');
    appendJsonString(p, query.field(i).fieldName());
    p.push_back(':');
    prefixes_.push_back(std::move(p));
  }
  slots_.assign(prefixes_.size() * kPrefixSlot, '\0');
  for (std::size_t i = 0; i < prefixes_.size(); ++i)
    prefixes_[i].copy(slots_.data() + i * kPrefixSlot, std::min(prefixes_[i].size(), kPrefixSlot));
}

RowObjectWriter::~RowObjectWriter() = default;

// The row is written into the scratch buffer, each value where there is room
// for the most it can take, and appended to `out` when the buffer is full and
// at the end; a value larger than the whole buffer is appended by itself.
bool RowObjectWriter::append(std::string& out) {
  char* const start = scratch_.get();
  char* const end = start + kRowScratchBytes;
  char* p = start;
  auto flush = [&] {
    out.append(start, static_cast<std::size_t>(p - start));
    p = start;
  };
  // Whether `bound` bytes fit at p now (after flushing if need be).
  auto room = [&](std::size_t bound) {
    if (static_cast<std::size_t>(end - p) < bound) flush();
    return bound <= kRowScratchBytes;
  };
  auto put = [&](std::string_view bytes) {
    if (room(bytes.size())) {
      std::memcpy(p, bytes.data(), bytes.size());
      p += bytes.size();
    } else {
      out.append(bytes);
    }
  };
  auto putString = [&](std::string_view text) {
    if (room(jsonStringBound(text.size())))
      p = writeJsonString(p, text);
    else
      appendJsonString(out, text);
  };
  const int n = static_cast<int>(prefixes_.size());
  if (n == 0) put("{");
  for (int i = 0; i < n; ++i) {
    db::Field& f = query_.field(i);
    const std::size_t at = static_cast<std::size_t>(i);
    if (prefixes_[at].size() <= kPrefixSlot) {
      room(kPrefixSlot);  // copied whole: a copy of fixed size is a few moves
      std::memcpy(p, slots_.data() + at * kPrefixSlot, kPrefixSlot);
      p += prefixes_[at].size();
    } else {
      put(prefixes_[at]);
    }
    if (f.isNull()) {
      put("null");
      continue;
    }
    switch (f.dataType()) {
      case db::FieldType::SmallInt:
      case db::FieldType::Integer:
      case db::FieldType::Int64:
        room(kIntegerBound);
        p = std::to_chars(p, p + kIntegerBound, f.asInt64()).ptr;
        break;
      case db::FieldType::Boolean:
        put(f.asBoolean() ? "true" : "false");
        break;
      case db::FieldType::Double:
      case db::FieldType::Currency:
      case db::FieldType::Decimal: {
        room(kNumberBound);
        char* written = writeJsonNumber(p, f.asDouble());
        if (written == nullptr) {
          flush();
          return false;
        }
        p = written;
        break;
      }
      case db::FieldType::Date:
      case db::FieldType::DateTime: {
        const bool withTime = f.dataType() == db::FieldType::DateTime;
        const db::DateTime d = f.asDateTime();
        if (writable(d)) {
          room(kDateBound);
          p = writeDateTime(p, d, withTime);
        } else {
          putString(withTime ? d.toSecondsString() : d.toDateString());
        }
        break;
      }
      case db::FieldType::String:
        putString(text::trimSpaceOrControl(f.textView()));
        break;
      case db::FieldType::Byte:    // 8-bit integers and single-precision reals
      case db::FieldType::Single:  // are written as their text
      case db::FieldType::Other: {
        std::string t = f.asString();
        putString(text::trimSpaceOrControl(t));
        break;
      }
    }
  }
  put("}");
  flush();
  return true;
}

bool appendRecordObject(std::string& out, db::Query& query) {
  return RowObjectWriter(query).append(out);
}

bool appendRowsArray(std::string& out, db::Query& query) {
  const size_t start = out.size();
  out.push_back('[');
  bool firstRow = true;
  RowObjectWriter writer(query);
  for (query.first(); !query.eof(); query.next()) {
    if (!firstRow) out.push_back(',');
    firstRow = false;
    if (!writer.append(out)) {
      out.resize(start);
      return false;
    }
  }
  out.push_back(']');
  return true;
}

}  // namespace orva::api
