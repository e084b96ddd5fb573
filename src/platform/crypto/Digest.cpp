/*
 * Hashes a file with SHA-256 by streaming it through one EVP digest context in 64 KiB blocks,
 * counting the bytes as they pass, then writes the digest as lower-case hexadecimal, high nibble
 * first.
 */
#include "platform/crypto/Digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <vector>

#include "platform/crypto/Cipher.h"

namespace orva::crypto {

FileDigest sha256OfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CryptoError("No se puede leer el archivo " + file.filename().string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw CryptoError("SHA-256 no disponible");
  FileDigest out;
  std::vector<char> block(1 << 16);
  // The last read is usually short and sets failbit, ending the loop only after its bytes are
  // hashed; a gcount of zero means nothing more came.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), got);
    out.bytes += got;
  }
  // bad() tells a real read error apart from end of file, which also leaves the stream false.
  if (in.bad()) throw CryptoError("Error al leer el archivo " + file.filename().string());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &length);
  static const char* const kHex = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    out.sha256.push_back(kHex[md[i] >> 4]);
    out.sha256.push_back(kHex[md[i] & 15]);
  }
  return out;
}

}  // namespace orva::crypto
