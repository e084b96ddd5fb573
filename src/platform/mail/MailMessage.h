// An outgoing mail message and its wire form.
//
// Texts that reach a header are checked or cleaned here, so that no value can
// add a header line or an SMTP command: addresses with control characters,
// spaces or angle brackets are refused, and control characters in the subject
// become spaces. Plain values and pure functions; any thread may use them.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orva::mail {

// A message or setting that cannot be sent safely (bad address, bad host).
class MailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SmtpSettings {
  std::string host;                                 // name or address of the SMTP server
  int port = 25;                                    // TCP port
  bool implicitTls = false;                         // TLS from the first byte (no STARTTLS); plain otherwise
  std::string user;                                 // empty: no authentication
  std::string password;                             // used only with a user
  std::string caFile;                               // extra trusted certificates (PEM); empty: the system's
  std::chrono::milliseconds connectTimeout{10000};  // TCP and TLS connection
  std::chrono::milliseconds sendTimeout{30000};     // the whole send, connection included
};

struct MailMessage {
  std::string from;     // sender address, no display name
  std::string to;       // the one recipient, no display name
  std::string subject;  // UTF-8
  std::string html;     // UTF-8 HTML document
};

struct SendResult {
  bool ok = false;
  std::string error;  // the reason when !ok (Spanish or the transport's own text)
};

// The whole message as sent (RFC 5322 with MIME): Date, From, To, Subject as
// RFC 2047 encoded words, Message-ID, and the body as UTF-8 HTML in Base64.
// Lines end in CR LF. Throws MailError for an unsafe address.
std::string composeMessage(const MailMessage& message);

// `text` as RFC 2047 "B" encoded words of UTF-8, each at most 75 characters,
// joined by CR LF and a space (a folded header value). Control characters
// become spaces; no word splits a UTF-8 sequence.
std::string encodeHeaderWords(std::string_view text);

// Whether `address` may go into a header and an SMTP command as it is.
bool safeAddress(std::string_view address);

}  // namespace orva::mail
