// Text helpers shared by every layer: UTF-8, case folding, replacing, number
// text and URL escapes.
//
// The system works in UTF-8 throughout; files and databases written by the
// desktop application may hold Windows-1252 or UTF-16, converted here. Case
// folding of names (tables, columns, parameters, headers, settings keys) is
// ASCII only; compareNoCase() also folds the Spanish accented letters for
// ordering users' text. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::text {

// ---------------------------------------------------------------- UTF-8

// The code point that starts at s[i], advancing i past it. A malformed
// sequence (bad lead or continuation byte, truncated, overlong, a surrogate or
// past U+10FFFF) gives its first byte's value, advances one byte so that the
// caller always moves on, and sets *malformed (when given); *malformed is
// false otherwise.
char32_t nextCodePoint(std::string_view s, std::size_t& i, bool* malformed = nullptr);

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// True when `bytes` is well-formed UTF-8 (nextCodePoint finds nothing malformed).
bool isValidUtf8(std::string_view bytes);

// Number of characters (code points) of UTF-8 text.
std::size_t utf8Length(std::string_view s);

// The first `chars` characters of UTF-8 text (all of it when shorter); never
// cuts a character in two.
std::string_view utf8Prefix(std::string_view s, std::size_t chars);

// Windows-1252 bytes (the desktop application's 8-bit code page) as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-16 code units (little or big endian) as UTF-8; unpaired surrogates are
// kept as their code point.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// ---------------------------------------------------------------- case

inline char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Equal without regard to ASCII case.
bool iequals(std::string_view a, std::string_view b);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);

// A letter's small form for ASCII and the accented Latin-1 capitals
// (U+00C0..U+00DE except ×, as Á -> á, Ñ -> ñ); any other code point as it is.
char32_t foldLatin1(char32_t codePoint);
// UTF-8 text with those letters in their small form. Both forms have the same
// length in UTF-8, so byte positions in the result are positions in `s`;
// malformed bytes are kept as they are.
std::string foldLatin1Case(std::string_view s);

// Case-insensitive compare of UTF-8 text for ordering: ASCII letters and the
// Spanish accented letters folded (an accented vowel right after its plain
// letter, ñ after every n), byte order otherwise. Returns <0, 0, >0.
int compareNoCase(std::string_view a, std::string_view b);

// ---------------------------------------------------------------- editing

// The blank characters that trim() drops unless told otherwise: space, tab,
// carriage return, line feed, vertical tab and form feed.
inline constexpr std::string_view kAsciiBlanks = " \t\r\n\v\f";
// Space, tab (the blanks between HTTP header tokens).
inline constexpr std::string_view kSpaceOrTab = " \t";
// Space and every control character below it (bytes 0x00..0x20).
inline constexpr std::string_view kSpaceOrControl{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x20",
    33};

// `s` without the leading and trailing characters that appear in `blanks`.
std::string_view trim(std::string_view s, std::string_view blanks = kAsciiBlanks);

// trim(s, kSpaceOrControl) by comparing bytes (JSON answers trim every text).
inline std::string_view trimSpaceOrControl(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// Without trailing blanks (spaces only, as SQL Server pads char columns).
inline std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// `s` with every occurrence of `what` replaced by `with`, left to right; the
// replacement text is never searched again. An empty `what` changes nothing.
std::string replaceAll(std::string s, std::string_view what, std::string_view with);

// Shortest decimal text that reads back as the same double ("0.1", "1E+20").
std::string doubleToText(double v);

// ---------------------------------------------------------------- URL escapes
// Decoding works on bytes: "%C3%A9" becomes the two UTF-8 bytes of "é".

// Decodes "%XX" escapes (and "+" as a space when plusAsSpace is true).
// Returns false in *ok (when given) if an escape is malformed; a malformed
// escape is then kept as written.
std::string percentDecode(std::string_view text, bool plusAsSpace, bool* ok = nullptr);

// Splits "a=1&b=2" into decoded name/value pairs in order. Empty pieces are
// skipped; a piece without "=" gives an empty value.
std::vector<std::pair<std::string, std::string>> parseUrlEncoded(std::string_view text);

// Encodes every byte outside the unreserved set (A-Z a-z 0-9 - _ . ~) as
// "%XX", so that the result is one path segment or one query value.
std::string percentEncode(std::string_view text);

}  // namespace orva::text
