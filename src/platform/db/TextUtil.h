// Small text helpers shared by the files of the data-access layer (private to
// the layer). ASCII case folding only: names of tables, columns and parameters
// are ASCII in this system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orva::db::text {

inline char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

inline std::string toUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

inline std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Without trailing blanks (spaces only, as SQL Server pads char columns).
inline std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Case-insensitive compare of UTF-8 text: ASCII letters and the Spanish
// accented letters folded, byte order otherwise. Returns <0, 0, >0.
int compareNoCase(std::string_view a, std::string_view b);

// Shortest decimal text that reads back as the same double ("0.1", "1E+20").
std::string doubleToText(double v);

}  // namespace orva::db::text
