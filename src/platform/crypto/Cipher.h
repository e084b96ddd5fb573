// Symmetric encryption with Base64 text: AES-256-CBC, PKCS#7 padding.
//
// Stateless functions over OpenSSL; safe from any thread. Failures (bad key,
// bad Base64, a block that does not decrypt) throw CryptoError.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orva::crypto {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A 256-bit key from a key text: its bytes, then zero bytes up to 32 bytes
// (a longer text is cut at 32 bytes).
std::string keyFromText(std::string_view keyText);

// 16 bytes from 32 hexadecimal digits. Throws CryptoError otherwise.
std::string ivFromHex(std::string_view hex);

// Base64 of AES-256-CBC(plain) with PKCS#7 padding, on one line.
std::string encryptToBase64(std::string_view plain, std::string_view key32, std::string_view iv16);

// The inverse; line breaks and blanks inside the Base64 text are ignored.
std::string decryptFromBase64(std::string_view base64, std::string_view key32, std::string_view iv16);

std::string base64Encode(std::string_view bytes);
// Ignores white space; throws CryptoError on other characters that are not Base64.
std::string base64Decode(std::string_view text);

}  // namespace orva::crypto
