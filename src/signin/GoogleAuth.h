// The arithmetic of time-based one-time codes: Base32 text to key bytes, and
// the HMAC-SHA1 that the code is computed with (HMAC from OpenSSL).
//
// Stateless functions; any thread may call them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/UserError.h"

namespace orva::signin {

using Bytes = std::vector<std::uint8_t>;

// A secret that is not upper-case Base32 text. what() is "Invalid Base32
// character", which the sign-in's error box shows as it is.
class Base32Error : public ui::UserError {
 public:
  Base32Error() : ui::UserError("Invalid Base32 character") {}
};

namespace GoogleAuth {

// Bytes of a Base32 text (RFC 4648 alphabet, upper case only, no padding):
// floor(5n/8) bytes for n characters; bits left over at the end are dropped.
// Any other character (lower case, '=', space, 0, 1, 8, 9) throws Base32Error.
Bytes Base32Decode(std::string_view text);

// HMAC-SHA1 (RFC 2104) of `message` under `key`: 20 bytes.
Bytes HmacSha1(const Bytes& key, const Bytes& message);

// The same bytes in reverse order.
Bytes ReverseBytes(Bytes bytes);

// The six-digit code of `key` for the 30-second step `counter`
// (RFC 4226 dynamic truncation, value mod 1,000,000).
int CodeForCounter(const Bytes& key, std::uint64_t counter);

}  // namespace GoogleAuth
}  // namespace orva::signin
