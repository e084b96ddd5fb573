/*
 * Converts UTF-8 text to UTF-16LE bytes before writing: write converts each piece, and endLine
 * writes CR LF as two 16-bit units.
 */
#include "platform/export/Utf16Writer.h"

#include <cstdint>

#include "platform/base/Text.h"

namespace orva::exports {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUnit(std::string& out, std::uint16_t unit) {
  // Low byte first: little-endian.
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

// The code point at text[pos], advancing pos; malformed input gives U+FFFD
// for one byte.
char32_t decode(std::string_view text, std::size_t& pos) {
  bool malformed = false;
  const char32_t cp = text::nextCodePoint(text, pos, &malformed);
  return malformed ? kReplacement : cp;
}

}  // namespace

std::string Utf16Writer::toUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = decode(utf8, pos);
    // Example: U+1F600 minus 0x10000 is 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and the
    // low unit is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendUnit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      appendUnit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      appendUnit(out, static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

void Utf16Writer::write(std::string_view utf8) {
  file_.write(toUtf16Le(utf8));
}

void Utf16Writer::endLine() {
  // CR and LF, each followed by its zero high byte.
  file_.write(std::string_view("\r\0\n\0", 4));
}

}  // namespace orva::exports
