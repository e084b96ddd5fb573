#include "api/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/Text.h"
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

bool isBlankOrControl(unsigned char c) {
  return c <= ' ';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c <= 127 && c != '"' && c != '\\' && c != '/') {
      // Copy the run of plain characters at once.
      size_t j = i + 1;
      while (j < text.size()) {
        unsigned char d = static_cast<unsigned char>(text[j]);
        if (d < 32 || d > 127 || d == '"' || d == '\\' || d == '/') break;
        ++j;
      }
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

bool appendRecordObject(std::string& out, db::Query& query) {
  out.push_back('{');
  const int n = query.fieldCount();
  for (int i = 0; i < n; ++i) {
    db::Field& f = query.field(i);
    if (i) out.push_back(',');
    appendJsonString(out, f.fieldName());
    out.push_back(':');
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
        appendJsonString(out, f.asDateTime().toDateString());
        break;
      case db::FieldType::DateTime:
        appendJsonString(out, f.asDateTime().toSecondsString());
        break;
      case db::FieldType::String: {
        std::string_view t = f.textView();
        while (!t.empty() && isBlankOrControl(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && isBlankOrControl(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        appendJsonString(out, t);
        break;
      }
      case db::FieldType::Byte:    // tinyint and real are written as their text
      case db::FieldType::Single:  // (the original's 8-bit integers and singles)
      case db::FieldType::Other: {
        std::string t = f.asString();
        std::string_view v(t);
        while (!v.empty() && isBlankOrControl(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
        while (!v.empty() && isBlankOrControl(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
        appendJsonString(out, v);
        break;
      }
    }
  }
  out.push_back('}');
  return true;
}

bool appendRowsArray(std::string& out, db::Query& query) {
  const size_t start = out.size();
  out.push_back('[');
  bool firstRow = true;
  for (query.first(); !query.eof(); query.next()) {
    if (!firstRow) out.push_back(',');
    firstRow = false;
    if (!appendRecordObject(out, query)) {
      out.resize(start);
      return false;
    }
  }
  out.push_back(']');
  return true;
}

bool rowsRepresentable(db::Query& query) {
  std::vector<int> floating;
  for (int i = 0; i < query.fieldCount(); ++i) {
    db::FieldType t = query.field(i).dataType();
    if (t == db::FieldType::Double || t == db::FieldType::Currency || t == db::FieldType::Decimal)
      floating.push_back(i);
  }
  if (floating.empty()) return true;
  for (query.first(); !query.eof(); query.next())
    for (int i : floating) {
      db::Field& f = query.field(i);
      if (!f.isNull() && !std::isfinite(f.asDouble())) return false;
    }
  return true;
}

bool streamRowsArray(std::string& piece, db::Query& query, const std::function<bool(std::string_view)>& send,
                     std::size_t pieceBytes) {
  if (!rowsRepresentable(query)) {
    piece += "[]";
    return true;
  }
  piece.reserve(pieceBytes + (pieceBytes >> 2));
  piece.push_back('[');
  bool firstRow = true;
  for (query.first(); !query.eof(); query.next()) {
    if (!firstRow) piece.push_back(',');
    firstRow = false;
    appendRecordObject(piece, query);  // cannot fail: every value was checked above
    if (piece.size() >= pieceBytes) {
      if (!send(piece)) return false;
      piece.clear();
    }
  }
  piece.push_back(']');
  return true;
}

}  // namespace orva::api
