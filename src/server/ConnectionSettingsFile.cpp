#include "server/ConnectionSettingsFile.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/crypto/Cipher.h"

namespace orva::server {
namespace fs = std::filesystem;
namespace {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (extra == 4 || i + extra >= s.size()) return extra == 0;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::string fromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto unit = [&](size_t at) -> char32_t {
      unsigned char a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
      return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      char32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, u);
  }
  return out;
}

std::string fromWindows1252(std::string_view bytes) {
  // 0x80..0x9F differ from Latin-1; the rest maps to the same code point.
  static const char32_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  for (unsigned char c : bytes) appendUtf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
  return out;
}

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

std::string trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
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
  if (bytes.substr(0, 2) == "\xFF\xFE") return fromUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return fromUtf16(bytes.substr(2), true);
  return validUtf8(bytes) ? std::string(bytes) : fromWindows1252(bytes);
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
      settings.*member =
          (close == std::string_view::npos || close < colon) ? std::string() : trimmed(line.substr(colon + 1, close - colon - 1));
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
    std::ofstream out(encryptedFile, std::ios::binary | std::ios::trunc);
    if (!out) throw SettingsFileError("No se puede crear el archivo " + encryptedFile.string());
    out << cipherText;
    out.close();
    if (!out) throw SettingsFileError("No se puede escribir el archivo " + encryptedFile.string());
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
