/*
 * Converts Windows-1252 and UTF-16 bytes to UTF-8 and checks byte strings for UTF-8 structure;
 * both converters reduce their input to code points and pass each one to appendUtf8, the only
 * place here that emits UTF-8 bytes, and no function keeps state between calls.
 */
#include "platform/config/TextEncoding.h"

namespace orva::config {

// Picks the 1-, 2-, 3- or 4-byte form by the code point's size: 0xE9 becomes C3 A9 and 0x10000
// becomes F0 90 80 80.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the number of continuation bytes: 0xxxxxxx 0, 110xxxxx 1,
    // 1110xxxx 2, 11110xxx 3; any other lead, such as a stray continuation byte, yields 4.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // A lead that yields 4, or a sequence that needs more bytes than remain, ends the check with
    // false.
    if (extra == 4 || i + extra >= s.size()) return extra == 0;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Reads two bytes per unit, so a final odd byte does not reach the output.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto unit = [&](size_t at) -> char32_t {
      unsigned char a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
      return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    char32_t u = unit(i);
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the second unit is skipped.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      char32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, u);
  }
  return out;
}

std::string windows1252ToUtf8(std::string_view bytes) {
  // 0x80..0x9F differ from Latin-1; the rest maps to the same code point.
  static const char32_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  // Bytes 0x80 to 0x9F are looked up in the table; any other byte is its own code point, so 0xE9
  // becomes C3 A9.
  for (unsigned char c : bytes) appendUtf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
  return out;
}

}  // namespace orva::config
