#include "api/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/Text.h"
#include "platform/db/DateTime.h"
#include "platform/db/Query.h"

namespace orva::api {
namespace {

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

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kPlain.plain[c]) {
      // Copy the run of plain characters at once.
      size_t j = i + 1;
      while (j < text.size() && kPlain.plain[static_cast<unsigned char>(text[j])]) ++j;
      out.append(text.data() + i, j - i);
      i = j;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '/':
        out += "\\/";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      default:
        break;
    }
    char32_t cp = nextCodePoint(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendUnit(out, 0xD800 + static_cast<unsigned>(cp >> 10));
      appendUnit(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
    } else {
      appendUnit(out, static_cast<unsigned>(cp));
    }
  }
  out.push_back('"');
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

bool appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  if (value == 0) {
    out.push_back('0');
    return true;
  }
  // 15 significant digits in scientific form: d.dddddddddddddde±XX.
  // (std::to_chars rounds exactly as printf's "%.14e" does, without its
  // locale and format parsing: large answers write many numbers.)
  char buf[40];
  auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view s(buf, static_cast<size_t>(written.ptr - buf));
  bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string_view exponentText = s.substr(e + 1);
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  char digitsBuf[20];
  size_t digitCount = 0;
  digitsBuf[digitCount++] = s[0];
  for (char c : s.substr(2, e - 2)) digitsBuf[digitCount++] = c;
  while (digitCount > 1 && digitsBuf[digitCount - 1] == '0') --digitCount;
  std::string_view digits(digitsBuf, digitCount);

  if (negative) out.push_back('-');
  if (exponent < -5 || exponent >= 15) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out.push_back('.');
      out.append(digits, intDigits, std::string::npos);
    }
  }
  return true;
}

void appendJsonInteger(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

namespace {

void twoDigits(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" with its quotes, as DateTime writes
// it, without formatting through printf (large answers write many dates).
void appendDateTime(std::string& out, const db::DateTime& d, bool withTime) {
  if (d.year < 0 || d.year > 9999 || d.month < 0 || d.month > 99 || d.day < 0 || d.day > 99 || d.hour < 0 ||
      d.hour > 99 || d.minute < 0 || d.minute > 99 || d.second < 0 || d.second > 99) {
    appendJsonString(out, withTime ? d.toSecondsString() : d.toDateString());
    return;
  }
  char buf[21];
  buf[0] = '"';
  twoDigits(buf + 1, d.year / 100);
  twoDigits(buf + 3, d.year % 100);
  buf[5] = '-';
  twoDigits(buf + 6, d.month);
  buf[8] = '-';
  twoDigits(buf + 9, d.day);
  std::size_t n = 11;
  if (withTime) {
    buf[11] = ' ';
    twoDigits(buf + 12, d.hour);
    buf[14] = ':';
    twoDigits(buf + 15, d.minute);
    buf[17] = ':';
    twoDigits(buf + 18, d.second);
    n = 20;
  }
  buf[n++] = '"';
  out.append(buf, n);
}

}  // namespace

RowObjectWriter::RowObjectWriter(db::Query& query) : query_(query) {
  const int n = query.fieldCount();
  prefixes_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::string p(1, i ? ',' : '{');
    appendJsonString(p, query.field(i).fieldName());
    p.push_back(':');
    prefixes_.push_back(std::move(p));
  }
}

bool RowObjectWriter::append(std::string& out) {
  const int n = static_cast<int>(prefixes_.size());
  if (n == 0) out.push_back('{');
  for (int i = 0; i < n; ++i) {
    db::Field& f = query_.field(i);
    out += prefixes_[static_cast<std::size_t>(i)];
    if (f.isNull()) {
      out += "null";
      continue;
    }
    switch (f.dataType()) {
      case db::FieldType::SmallInt:
      case db::FieldType::Integer:
      case db::FieldType::Int64:
        appendJsonInteger(out, f.asInt64());
        break;
      case db::FieldType::Boolean:
        out += f.asBoolean() ? "true" : "false";
        break;
      case db::FieldType::Double:
      case db::FieldType::Currency:
      case db::FieldType::Decimal:
        if (!appendJsonNumber(out, f.asDouble())) return false;
        break;
      case db::FieldType::Date:
        appendDateTime(out, f.asDateTime(), false);
        break;
      case db::FieldType::DateTime:
        appendDateTime(out, f.asDateTime(), true);
        break;
      case db::FieldType::String:
        appendJsonString(out, text::trim(f.textView(), text::kSpaceOrControl));
        break;
      case db::FieldType::Byte:    // tinyint and real are written as their text
      case db::FieldType::Single:  // (the original's 8-bit integers and singles)
      case db::FieldType::Other: {
        std::string t = f.asString();
        appendJsonString(out, text::trim(t, text::kSpaceOrControl));
        break;
      }
    }
  }
  out.push_back('}');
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
