/*
 * Builds the text of an outgoing mail. composeMessage checks both addresses with safeAddress, then
 * writes the headers, with the subject passed through encodeHeaderWords and a fresh Message-ID,
 * and the HTML body as Base64 lines. Every result is computed per call from the message, the local
 * clock and OpenSSL's random source.
 */
#include "platform/mail/MailMessage.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace orva::mail {
namespace {

std::string base64(std::string_view bytes) {
  // Four output characters per started group of three bytes, so 45 bytes give 60; the string is
  // then trimmed to the length EVP_EncodeBlock reports.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// RFC 5322 date of the local time, with the offset from UTC.
std::string mailDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is seconds east of UTC; in minutes, -18000 becomes -300 and prints as -0500.
  const long offset = local.tm_gmtoff / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday], local.tm_mday,
                kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return buf;
}

std::string messageId(std::string_view from) {
  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1)
    throw MailError("no hay fuente aleatoria para el identificador del mensaje");
  static const char kHex[] = "0123456789abcdef";
  std::string id = "<";
  for (unsigned char b : random) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id + "@" + std::string(from.substr(from.rfind('@') + 1)) + ">";
}

}  // namespace

bool safeAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  const size_t at = address.rfind('@');
  // The last '@' splits local part and domain, and neither may be empty.
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  for (char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (control(c) || c == ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')' ||
        c == '\\')
      return false;
  }
  return true;
}

std::string encodeHeaderWords(std::string_view text) {
  // "=?UTF-8?B?" + Base64 + "?=" fits 75 characters with 60 Base64
  // characters, that is 45 bytes of text.
  constexpr size_t kMaxBytes = 45;
  std::string clean(text);
  // Cleaning comes before splitting, so a CR LF in the subject can never start a new header line.
  for (char& ch : clean)
    if (control(static_cast<unsigned char>(ch))) ch = ' ';
  std::string out;
  size_t pos = 0;
  do {
    size_t end = std::min(clean.size(), pos + kMaxBytes);
    // Back up to the start of a UTF-8 sequence (never a continuation byte).
    while (end < clean.size() && end > pos && (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80) --end;
    if (end == pos) end = std::min(clean.size(), pos + kMaxBytes);  // not UTF-8: split anywhere
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(std::string_view(clean).substr(pos, end - pos)) + "?=";
    pos = end;
  } while (pos < clean.size());
  return out;
}

std::string composeMessage(const MailMessage& message) {
  if (!safeAddress(message.from)) throw MailError("dirección de remitente no válida");
  if (!safeAddress(message.to)) throw MailError("dirección de destinatario no válida");
  std::string out;
  out += "Date: " + mailDate() + "\r\n";
  out += "From: " + message.from + "\r\n";
  out += "To: " + message.to + "\r\n";
  out += "Subject: " + encodeHeaderWords(message.subject) + "\r\n";
  out += "Message-ID: " + messageId(message.from) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  // Base64 keeps every line short and every byte of the body as written.
  const std::string body = base64(message.html);
  // Splits the Base64 body into 76-character lines, each ended by CR LF; the last line may be
  // shorter.
  for (size_t i = 0; i < body.size(); i += 76) out += body.substr(i, 76) + "\r\n";
  return out;
}

}  // namespace orva::mail
