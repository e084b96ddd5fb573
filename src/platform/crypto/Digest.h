// SHA-256 of a file, as lower-case hexadecimal (OpenSSL). Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace orva::crypto {

struct FileDigest {
  std::string sha256;        // 64 lower-case hexadecimal digits
  std::uintmax_t bytes = 0;  // size read
};

// Reads `file` in blocks; throws CryptoError when it cannot be read.
FileDigest sha256OfFile(const std::filesystem::path& file);

}  // namespace orva::crypto
