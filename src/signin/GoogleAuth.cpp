/*
 * Turns Base32 secrets into key bytes and computes the six-digit HOTP value: CodeForCounter writes
 * the counter as eight big-endian bytes, signs them with HMAC-SHA1 and truncates the digest.
 */
#include "signin/GoogleAuth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace orva::signin::GoogleAuth {

Bytes Base32Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  Bytes out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) throw Base32Error();
    // Only the lowest bits + 8 bits of the buffer are ever read, so bits pushed out of its 32 bits
    // never matter; 8 characters give 40 bits, that is 5 bytes.
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

Bytes HmacSha1(const Bytes& key, const Bytes& message) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
  static const std::uint8_t kEmpty = 0;
  if (!HMAC(EVP_sha1(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
            message.empty() ? &kEmpty : message.data(), message.size(), digest.data(), &size))
    throw std::runtime_error("HMAC-SHA1 no disponible en la biblioteca criptográfica");
  digest.resize(size);
  return digest;
}

Bytes ReverseBytes(Bytes bytes) {
  return Bytes(bytes.rbegin(), bytes.rend());
}

int CodeForCounter(const Bytes& key, std::uint64_t counter) {
  Bytes little(8);
  // Written little-endian first; the reversal gives the big-endian counter that is signed, so
  // counter 1 becomes seven zero bytes and then 1.
  for (int i = 0; i < 8; ++i) little[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  const Bytes h = HmacSha1(key, ReverseBytes(std::move(little)));
  // The low nibble of the last digest byte picks an offset from 0 to 15, so the four bytes read
  // stay inside the 20.
  const int offset = h[19] & 0x0F;
  const std::uint32_t value = (static_cast<std::uint32_t>(h[offset] & 0x7F) << 24) |
                              (static_cast<std::uint32_t>(h[offset + 1]) << 16) |
                              (static_cast<std::uint32_t>(h[offset + 2]) << 8) | h[offset + 3];
  return static_cast<int>(value % 1000000);
}

}  // namespace orva::signin::GoogleAuth
