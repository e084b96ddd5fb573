/*
 * Scrambles a password into upper-case hexadecimal text, two digits per byte, after combining each
 * byte by exclusive-or with the key read backwards and repeated.
 */
#include "demo/PasswordScrambler.h"

namespace orva::demo {

std::string scramblePassword(std::string_view key, std::string_view plain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string reversed(key.rbegin(), key.rend());
  std::string out;
  out.reserve(plain.size() * 2);
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned v = static_cast<unsigned char>(plain[i]);
    // An empty key skips the exclusive-or, so i % 0 is never taken; with key "1234", reversed to
    // "4321", plain byte 5 takes '3'.
    if (!reversed.empty()) v ^= static_cast<unsigned char>(reversed[i % reversed.size()]);
    out.push_back(kHex[(v >> 4) & 0xF]);
    out.push_back(kHex[v & 0xF]);
  }
  return out;
}

}  // namespace orva::demo
