#include "platform/db/TextUtil.h"

#include <cstdio>
#include <cstdlib>

namespace orva::db::text {

namespace {

// Next code point of UTF-8 text, folded to lower case for ASCII and Latin-1
// letters (Á -> á, Ñ -> ñ). Malformed bytes come back as themselves.
char32_t nextFolded(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  char32_t cp = c;
  if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
    cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
    i += 2;
  } else if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size()) {
    cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
         (static_cast<unsigned char>(s[i + 2]) & 0x3F);
    i += 3;
  } else if (c >= 0xF0 && i + 3 < s.size()) {
    cp = ((c & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
         ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3F);
    i += 4;
  } else {
    ++i;
  }
  if (cp >= 'A' && cp <= 'Z') cp += 32;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 32;
  // Accented vowels sort right after their plain letter, ñ after every n,
  // as a Spanish collation orders them.
  static const char kBase[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // U+00E0..U+00FF
  if (cp >= 0xE0 && cp <= 0xFF && cp != 0xF7) {
    if (cp == 0xF1) return (static_cast<char32_t>('n') << 8) | 0x80;
    return (static_cast<char32_t>(kBase[cp - 0xE0]) << 8) | 1;
  }
  return cp << 8;
}

}  // namespace

int compareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = nextFolded(a, i), y = nextFolded(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string doubleToText(double v) {
  char buf[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace orva::db::text
