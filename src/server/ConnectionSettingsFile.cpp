#include "server/ConnectionSettingsFile.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/base/CommittedFile.h"
#include "platform/base/Text.h"
#include "platform/crypto/Cipher.h"

namespace orva::server {
namespace fs = std::filesystem;
namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string readAll(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw SettingsFileError("No se puede leer el archivo " + file.string());
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SettingsFileError("No se puede leer el archivo " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw SettingsFileError("Error al leer el archivo " + file.string());
  return bytes;
}

}  // namespace

std::string decodePlainText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return text::utf16ToUtf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return text::utf16ToUtf8(bytes.substr(2), true);
  return text::isValidUtf8(bytes) ? std::string(bytes) : text::windows1252ToUtf8(bytes);
}

void parseSettingsText(std::string_view text, ConnectionSettings& settings) {
  static const std::pair<std::string_view, std::string ConnectionSettings::*> keys[] = {
      {"[NOMBRE BD:", &ConnectionSettings::database},
      {"[SERVIDOR SQL:", &ConnectionSettings::server},
      {"[USUARIO CNX:", &ConnectionSettings::user},
      {"[PASSWORD CNX:", &ConnectionSettings::password},
  };
  for (std::string_view line : splitLines(text)) {
    for (const auto& [key, member] : keys) {
      if (line.substr(0, key.size()) != key) continue;
      // The value runs from the first ":" to the first "]" of the line; a
      // line without "]" gives an empty value.
      size_t colon = line.find(':');
      size_t close = line.find(']');
      settings.*member = (close == std::string_view::npos || close < colon)
                             ? std::string()
                             : std::string(text::trim(line.substr(colon + 1, close - colon - 1)));
      break;
    }
  }
}

bool encryptSettingsFile(const fs::path& plainFile, const fs::path& encryptedFile, const SettingsFileKey& key) {
  std::error_code ec;
  if (!fs::exists(plainFile, ec)) return true;

  const std::string plainText = decodePlainText(readAll(plainFile));
  std::string text;
  for (std::string_view line : splitLines(plainText)) {
    text.append(line);
    text.append("\r\n");
  }
  std::string cipherText =
      crypto::encryptToBase64(text, crypto::keyFromText(key.keyText), crypto::ivFromHex(key.ivHex));

  if (!fs::exists(encryptedFile, ec)) {
    // For the service account alone (mode 0600), and complete or absent: a
    // cut file would leave the module without its connection for good.
    try {
      base::CommittedFile out(encryptedFile);
      out.write(cipherText);
      out.commit();
    } catch (const base::FileWriteError& e) {
      throw SettingsFileError(std::string("No se puede escribir el archivo ") + encryptedFile.string() + ": " +
                              e.what());
    }
  }
  // The plain file goes in either case: a plain file beside an existing
  // encrypted one has no effect.
  return fs::remove(plainFile, ec) && !ec;
}

void readSettingsFile(const fs::path& encryptedFile, const SettingsFileKey& key, ConnectionSettings& settings,
                      bool* undecryptable) {
  if (undecryptable) *undecryptable = false;
  std::error_code ec;
  if (!fs::exists(encryptedFile, ec)) return;
  std::string base64 = readAll(encryptedFile);
  std::string text;
  try {
    text = crypto::decryptFromBase64(base64, crypto::keyFromText(key.keyText), crypto::ivFromHex(key.ivHex));
  } catch (const crypto::CryptoError&) {
    // A file written under another key yields no recognised line; the
    // administrator replaces it by placing a new plain file.
    if (undecryptable) *undecryptable = true;
  }
  settings = ConnectionSettings();
  parseSettingsText(text, settings);
}

}  // namespace orva::server
