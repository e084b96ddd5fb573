// The connection-settings files beside the module: the administrator's plain
// file (".cfg") and the encrypted file (".enc") the module reads at start-up.
//
// Plain layout: lines; a line that begins at its first character with one of
// the keys "[NOMBRE BD:", "[SERVIDOR SQL:", "[USUARIO CNX:", "[PASSWORD CNX:"
// (exact case) carries the text between the line's first ":" and its first
// "]", trimmed; other lines are ignored; a later line of the same key wins.
//
// Encryption: AES-256-CBC, PKCS#7 padding, the key text's bytes padded with
// zero bytes to 32, the IV from 32 hexadecimal digits, text in UTF-8, Base64
// on one line written as ASCII without a byte-order mark.
//
// Stateless functions; the server module calls them once, before any session.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orva::server {

struct ConnectionSettings {
  std::string database;  // [NOMBRE BD:
  std::string server;    // [SERVIDOR SQL:
  std::string user;      // [USUARIO CNX:
  std::string password;  // [PASSWORD CNX:
};

// Key text (25 ASCII characters) and IV (32 hexadecimal digits).
struct SettingsFileKey {
  std::string keyText;
  std::string ivHex;
};

// A file that cannot be read, created or written.
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text of a plain file's bytes: a byte-order mark selects UTF-8 or UTF-16;
// without one the bytes are taken as UTF-8 when they are valid UTF-8, and as
// Windows-1252 otherwise. The result is UTF-8.
std::string decodePlainText(std::string_view bytes);

// Applies the recognised lines of `text` to `settings` (values not named in
// the text keep what they had).
void parseSettingsText(std::string_view text, ConnectionSettings& settings);

// Converts `plainFile` into `encryptedFile` when the latter does not exist yet,
// then deletes `plainFile` in either case. Returns false when the deletion
// failed (the caller may try again). Does nothing when `plainFile` is absent.
// Throws SettingsFileError or crypto::CryptoError.
bool encryptSettingsFile(const std::filesystem::path& plainFile, const std::filesystem::path& encryptedFile,
                         const SettingsFileKey& key);

// Empties the four values and fills them from `encryptedFile`. An absent file
// leaves them untouched; a text that does not decrypt with `key` yields no
// recognised line (all empty) and no error, and `*undecryptable` is set.
// Throws SettingsFileError when the file exists but cannot be read.
void readSettingsFile(const std::filesystem::path& encryptedFile, const SettingsFileKey& key,
                      ConnectionSettings& settings, bool* undecryptable = nullptr);

}  // namespace orva::server
