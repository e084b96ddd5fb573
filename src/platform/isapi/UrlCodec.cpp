/*
 * Decodes and encodes URL text. percentDecode turns each %XY into one byte and, if asked, '+' into
 * a space. parseUrlEncoded splits on '&' and decodes both halves of each pair with '+' as space.
 * percentEncode writes each byte outside the unreserved set as an uppercase %XY.
 */
#include "platform/isapi/UrlCodec.h"

namespace orva::isapi {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusAsSpace, bool* ok) {
  std::string out;
  out.reserve(text.size());
  bool good = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A '%' without two hex digits after it, as in "%zz" or a trailing "%4", is kept as a
      // literal '%', and ok reports false.
      int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      good = false;
      out.push_back(c);
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  if (ok) *ok = good;
  return out;
}

std::vector<std::pair<std::string, std::string>> parseUrlEncoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  // The '<=' reads the piece after the last '&'. Empty pieces from "a&&b" or a trailing '&' are
  // skipped.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      // A key with no '=' gets an empty value. "a=b=c" splits at the first '=', giving "b=c".
      if (eq == std::string_view::npos)
        pairs.emplace_back(percentDecode(piece, true), std::string());
      else
        pairs.emplace_back(percentDecode(piece.substr(0, eq), true),
                           percentDecode(piece.substr(eq + 1), true));
    }
    start = end + 1;
  }
  return pairs;
}

std::string percentEncode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Iterating as unsigned char keeps c >> 4 within 0..15, so byte 0xE9 becomes "%E9".
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

}  // namespace orva::isapi
