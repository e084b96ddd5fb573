// Conversions between the 8-bit and 16-bit encodings the installation's files
// and databases may hold and the UTF-8 this system works in. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace orva::config {

// True when `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Windows-1252 bytes (the desktop application's 8-bit code page) as UTF-8.
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-16 code units (little or big endian) as UTF-8; unpaired surrogates are
// kept as their code point.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace orva::config
