/*
 * Implements the text helpers as byte loops over std::string_view, returning new strings or views
 * into the input. nextCodePoint is the one UTF-8 decoder, used by isValidUtf8 and, through
 * nextFoldedKey, by compareNoCase. appendUtf8 is the one encoder, and both the UTF-16 and the
 * Windows-1252 converters feed it. Case helpers work byte by byte for ASCII, while foldLatin1Case
 * rewrites the second byte of two-byte Latin-1 letters in place. No state is kept between calls.
 */
#include "platform/base/Text.h"

#include <cstdio>
#include <cstdlib>

namespace orva::text {

// ---------------------------------------------------------------- UTF-8

char32_t nextCodePoint(std::string_view s, std::size_t& i, bool* malformed) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  auto bad = [&] {
    ++i;
    if (malformed) *malformed = true;
    return static_cast<char32_t>(c);
  };
  if (malformed) *malformed = false;
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx two,
  // 11110xxx three. A continuation byte (10xxxxxx), or 0xF8 and above, gives 0 and is malformed as
  // a lead.
  const std::size_t extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
  // Needs i + extra < size so that every continuation byte exists; a lone 0xC3 as the last byte
  // fails here.
  if (extra == 0 || i + extra >= s.size()) return bad();
  // Keeps only the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t cp = c & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return bad();
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80 for two bytes), values past
  // U+10FFFF and the UTF-16 surrogate range.
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad();
  // The whole sequence is consumed only on success; bad() advances a single byte.
  i += extra + 1;
  return cp;
}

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
  bool malformed = false;
  // Stops at the first malformed sequence; empty text counts as valid.
  for (std::size_t i = 0; i < s.size() && !malformed;) nextCodePoint(s, i, &malformed);
  return !malformed;
}

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte, so a malformed lead byte counts as one
  // character and a stray continuation byte as none.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view utf8Prefix(std::string_view s, std::size_t chars) {
  std::size_t seen = 0;
  // Cuts just before the lead byte of character number chars (0-based): for "añb" and chars 2 that
  // byte is at index 3, giving "añ".
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == chars) return s.substr(0, i);
  return s;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  // Works in pairs of bytes; an odd trailing byte is never read.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto unit = [&](std::size_t at) -> char32_t {
      const unsigned char a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
      return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    const char32_t u = unit(i);
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        // Skips the low unit here; the loop's own += 2 then skips past the high one.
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
  // Each byte gives one code point, so bytes 0xA0 and above grow to two UTF-8 bytes, as 0xE9
  // becomes C3 A9.
  for (unsigned char c : bytes) appendUtf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
  return out;
}

// ---------------------------------------------------------------- case

bool iequals(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string toUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

char32_t foldLatin1(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  // 0xC0..0xDE without 0xD7 are the Latin-1 capitals; adding 32 gives their small forms at
  // 0xE0..0xFE.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  return cp;
}

std::string foldLatin1Case(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size() && (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) {
      // U+00C0..U+00FF are C3 80..C3 BF: the small form is 0x20 further on.
      const unsigned char n = static_cast<unsigned char>(out[++i]);
      // Only the second byte changes, by 0x20: C3 81 (Á) becomes C3 A1 (á). C3 97 and C3 9F..C3 BF
      // stay, since foldLatin1 leaves those code points as they are.
      if (foldLatin1(0xC0 + (n - 0x80)) != 0xC0u + (n - 0x80)) out[i] = static_cast<char>(n + 0x20);
    }
  }
  return out;
}

namespace {

// Sort key of the next character: the code point folded to lower case for
// ASCII and Latin-1 letters (Á -> á, Ñ -> ñ), shifted left 8 bits so that
// accented letters can sort right after their plain letter.
char32_t nextFoldedKey(std::string_view s, std::size_t& i) {
  // Folding runs first, so capitals reach the table below already in the range U+00E0..U+00FE.
  const char32_t cp = foldLatin1(nextCodePoint(s, i));
  // Accented vowels sort right after their plain letter, ñ after every n,
  // as a Spanish collation orders them.
  static const char kBase[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // U+00E0..U+00FF
  if (cp >= 0xE0 && cp <= 0xFF && cp != 0xF7) {
    // ñ takes the n key with low byte 0x80, so it sorts after plain n (low byte 0) and before 'o',
    // whose key is 'o' << 8.
    if (cp == 0xF1) return (static_cast<char32_t>('n') << 8) | 0x80;
    // Each accented letter takes its base letter's key with low byte 1, so á sorts after a and
    // before b, and á, à and â compare equal to one another.
    return (static_cast<char32_t>(kBase[cp - 0xE0]) << 8) | 1;
  }
  // Other code points keep their relative order; U+10FFFF << 8 still fits in 32 bits.
  return cp << 8;
}

}  // namespace

int compareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = nextFoldedKey(a, i), y = nextFoldedKey(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter one sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// ---------------------------------------------------------------- editing

std::string_view trim(std::string_view s, std::string_view blanks) {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot fail here, because a non-blank character was already found.
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string replaceAll(std::string s, std::string_view what, std::string_view with) {
  if (what.empty()) return s;
  // Searching resumes after the inserted text, so replaceAll("aa", "a", "ab") gives "abab" instead
  // of looping forever.
  for (std::size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
    s.replace(pos, what.size(), with);
  return s;
}

std::string doubleToText(double v) {
  char buf[40];
  // Tries 15 significant digits first, which prints 0.1 as "0.1", and widens to 16 and then 17
  // only when the text does not read back as v. After 17 the loop ends whatever strtod returns.
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// ---------------------------------------------------------------- URL escapes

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
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // With fewer than two hex digits after '%', the '%' is kept and the following characters are
      // read as plain text, so "%4" yields "%4" and *ok false.
      const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        // Decoded bytes are never read again, so "%2B" stays '+' even when plusAsSpace is set.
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
  std::size_t start = 0;
  // Using <= makes the text after the last '&' a piece too; the empty pieces of "", "a&&b" or a
  // trailing '&' are skipped below.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        pairs.emplace_back(percentDecode(piece, true), std::string());
      else
        pairs.emplace_back(percentDecode(piece.substr(0, eq), true), percentDecode(piece.substr(eq + 1), true));
    }
    // After the last piece this moves past the end, which ends the loop.
    start = end + 1;
  }
  return pairs;
}

std::string percentEncode(std::string_view text) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // Everything else is escaped, including '/', '+' and each byte of multi-byte UTF-8: a space
    // becomes %20 and é becomes %C3%A9.
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High nibble first, then low nibble, in upper-case hex digits.
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
}

}  // namespace orva::text
