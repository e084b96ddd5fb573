// The company's notification mail: its settings read from the company record
// and the pieces both notification mails share (escaping, dates, footer).
//
// A notification goes from the company's address to the same address through
// the company's own SMTP server, in the background (the process's
// MailOutbox): the session that sends it never waits for the server. Used by
// the requests of one session at a time; the functions keep no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/DateTime.h"
#include "platform/db/Query.h"
#include "platform/mail/Mail.h"

namespace orva::session {

struct CompanyMail {
  std::string address;        // Cli_Email: sender and the only recipient
  mail::SmtpSettings server;  // Cli_SMTPServer, Cli_UserName, Cli_ClaveEmail, Cli_UseAuth, Cli_SMTPPort
};

// The mail settings of the open company record (`qryCa_Empresa`), with the
// deployment's time-outs and certificates; empty when the record is closed
// or its Cli_Email is empty (no mail is sent then). Port 25 when
// Cli_SMTPPort is NULL; implicit TLS only when Cli_UseAuth is "S".
std::optional<CompanyMail> companyMail(db::Query& qryCa_Empresa);

// Posts the message to the process's outbox and returns at once; a failure
// of the send is not reported to anyone (the notifications are silent).
void sendCompanyMail(const CompanyMail& company, const std::string& subject, const std::string& html);

// `text` with &, <, >, " and ' written as entities, for a value in HTML.
std::string htmlText(std::string_view text);

// One "label: value" row of a notice mail's detail table (`valueHtml` is
// already markup); the first row gives the label column its width in pixels
// (0: none).
std::string mailDetailRow(const char* label, const std::string& valueHtml, int firstColumnWidth = 0);

// "dd/mm/yyyy hh:nn:ss".
std::string mailDateTime(const db::DateTime& t);

// The closing part of both mails: year and the deployment's organisation name.
std::string mailFooter(const db::DateTime& now);

}  // namespace orva::session
