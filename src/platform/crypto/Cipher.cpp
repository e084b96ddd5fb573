/*
 * Wraps OpenSSL's EVP interface for AES-256-CBC and Base64: encryptToBase64 and decryptFromBase64
 * go through the private run, which checks key and IV sizes, drives one fresh cipher context and
 * returns the whole result, while the Base64 helpers turn those bytes into text and back.
 * keyFromText and ivFromHex turn configured text into the 32-byte key and 16-byte IV that run
 * requires.
 */
#include "platform/crypto/Cipher.h"

#include <openssl/evp.h>

#include <cctype>
#include <memory>

#include "platform/base/Text.h"

namespace orva::crypto {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newContext() {
  // The unique_ptr frees the context on every exit, including the throws that follow its creation.
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw CryptoError("no se pudo crear el contexto de cifrado");
  return ctx;
}

void checkKeyIv(std::string_view key, std::string_view iv) {
  // OpenSSL reads exactly 32 key bytes and 16 IV bytes from the pointers it gets, so shorter
  // inputs are refused before they are passed on.
  if (key.size() != 32) throw CryptoError("la clave de cifrado debe tener 32 bytes");
  if (iv.size() != 16) throw CryptoError("el vector de inicialización debe tener 16 bytes");
}

// Init, update and final run on a context made for this call, so no cipher state survives between
// calls; `encrypt` picks the direction through EVP_CipherInit_ex's last argument.
std::string run(bool encrypt, std::string_view input, std::string_view key, std::string_view iv) {
  checkKeyIv(key, iv);
  CipherCtx ctx = newContext();
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
    throw CryptoError("no se pudo iniciar el cifrado AES");
  // Padding adds at most one 16-byte block when encrypting, so 32 spare bytes are enough: 20 bytes
  // of input become 32 bytes of ciphertext.
  std::string out(input.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                       reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1)
    throw CryptoError("falló el cifrado AES");
  // When decrypting, this step checks the PKCS#7 padding, so a wrong key or IV usually fails here
  // and gets the message about the configured key.
  if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
    throw CryptoError(encrypt ? "falló el cifrado AES" : "el texto no se descifra con la clave configurada");
  // The buffer was oversized; only the n1 + n2 bytes actually written are kept.
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

std::string keyFromText(std::string_view keyText) {
  // A 25-character key text gives its 25 bytes followed by 7 zero bytes; anything past 32 bytes is
  // dropped.
  std::string key(keyText.substr(0, 32));
  key.resize(32, '\0');
  return key;
}

std::string ivFromHex(std::string_view hex) {
  if (hex.size() != 32) throw CryptoError("el vector de inicialización debe tener 32 dígitos hexadecimales");
  std::string iv(16, '\0');
  // Each byte takes two digits, high nibble first: "0a" gives 10 and "ff" gives 255; letters pass
  // through text::lower before the a–f test.
  for (size_t i = 0; i < 16; ++i) {
    auto digit = [&](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = text::lower(c);
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      throw CryptoError("el vector de inicialización tiene un dígito no hexadecimal");
    };
    iv[i] = static_cast<char>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  }
  return iv;
}

std::string encryptToBase64(std::string_view plain, std::string_view key32, std::string_view iv16) {
  // The ciphertext is binary, so it is Base64-encoded to be stored as text.
  return base64Encode(run(true, plain, key32, iv16));
}

std::string decryptFromBase64(std::string_view base64, std::string_view key32, std::string_view iv16) {
  // The text is Base64-decoded first; a decoding error and a decryption error both arrive as
  // CryptoError.
  return run(false, base64Decode(base64), key32, iv16);
}

std::string base64Encode(std::string_view bytes) {
  // Four characters per started group of three bytes, plus one byte for the NUL that
  // EVP_EncodeBlock writes: 5 bytes need 8 characters in a 9-byte buffer, and the resize drops the
  // NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
  // Without whitespace the text must be whole 4-character groups, the only form EVP_DecodeBlock
  // takes.
  if (clean.size() % 4 != 0) throw CryptoError("texto Base64 de longitud inválida");
  // Empty or all-blank input gives empty output without calling OpenSSL.
  if (clean.empty()) return {};
  // Each 4-character group decodes to at most three bytes.
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) throw CryptoError("texto Base64 inválido");
  // EVP_DecodeBlock counts the padding as data bytes: drop one per "=".
  size_t pad = 0;
  // For "QQ==" EVP_DecodeBlock returns 3 and two "=" are counted, leaving one byte.
  if (clean.back() == '=') ++pad;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace orva::crypto
