/*
 * Builds the company's notification-mail settings from the open company record and the deployment
 * settings, and queues messages on the process-wide outbox. It also supplies the HTML pieces the
 * notices are built from: escaped text, detail rows, the date and the footer. sendCompanyMail
 * needs the settings that companyMail returns.
 */
#include "session/CompanyMail.h"

#include <cstdio>

#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/ui/ServerModuleBase.h"

namespace orva::session {
namespace {

std::string text(db::Query& q, const char* name) {
  db::Field* f = q.findField(name);
  // A missing column and a NULL value both read as an empty string.
  return f && !f->isNull() ? f->asString() : std::string();
}

}  // namespace

std::optional<CompanyMail> companyMail(db::Query& qryCa_Empresa) {
  if (!qryCa_Empresa.active() || qryCa_Empresa.eof()) return std::nullopt;
  CompanyMail m;
  m.address = text(qryCa_Empresa, "Cli_Email");
  // An empty address means no notification, so the SMTP columns are not read at all.
  if (m.address.empty()) return std::nullopt;
  m.server.host = text(qryCa_Empresa, "Cli_SMTPServer");
  m.server.user = text(qryCa_Empresa, "Cli_UserName");
  m.server.password = text(qryCa_Empresa, "Cli_ClaveEmail");
  // Only the exact text "S" turns implicit TLS on; "s", "Y" or NULL leave it off.
  m.server.implicitTls = text(qryCa_Empresa, "Cli_UseAuth") == "S";
  db::Field* port = qryCa_Empresa.findField("Cli_SMTPPort");
  m.server.port = port && !port->isNull() ? port->asInteger() : 25;
  const auto& d = config::DeploymentSettings::current();  // loaded when the module started
  m.server.connectTimeout = std::chrono::seconds(d.mailConnectTimeoutSeconds);
  m.server.sendTimeout = std::chrono::seconds(d.mailSendTimeoutSeconds);
  if (!d.mailCaFile.empty()) {
    std::filesystem::path ca = d.mailCaFile;
    // A relative CA path is taken from the module folder: "certs/ca.pem" becomes
    // moduleFolder()/"certs/ca.pem".
    m.server.caFile = (ca.is_relative() ? base::moduleFolder() / ca : ca).string();
  }
  return m;
}

void sendCompanyMail(const CompanyMail& company, const std::string& subject, const std::string& html) {
  mail::MailMessage message;
  message.from = company.address;
  message.to = company.address;
  message.subject = subject;
  message.html = html;
  // No callback: a failed notification is silent by design (the sign-in and
  // the session end are not affected by the mail server).
  mail::MailOutbox::instance().post(company.server, message);
}

std::string htmlText(std::string_view text) {
  return ui::htmlEscape(text);
}

std::string mailDetailRow(const char* label, const std::string& valueHtml, int firstColumnWidth) {
  std::string row = "<tr>\n<td";
  // With 140 the cell opens as <td width="140" style=...>; 0 or less adds no width.
  if (firstColumnWidth > 0) row += " width=\"" + std::to_string(firstColumnWidth) + "\"";
  row += " style=\"padding:8px 12px; border-bottom:1px solid #f0f0f0; color:#636E72; font-size:13px;\">";
  // The label is inserted as it is, without escaping, so it must already be valid markup.
  row += label;
  row += "</td>\n<td style=\"padding:8px 12px; border-bottom:1px solid #f0f0f0; color:#2D3436; font-size:14px;\">";
  row += valueHtml;
  row += "</td>\n</tr>\n";
  return row;
}

std::string mailDateTime(const db::DateTime& t) {
  char buf[32];
  // Each field is zero-padded: day 5 and hour 9 print as "05" and "09".
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute, t.second);
  return buf;
}

std::string mailFooter(const db::DateTime& now) {
  const std::string& organisation = config::DeploymentSettings::current().mailOrganisation;
  return "<tr>\n<td style=\"background-color:#F0F8FB; padding:16px 30px; text-align:center; color:#636E72; "
         "font-size:11px; line-height:1.5;\">\n"
         "Este correo fue generado autom&aacute;ticamente por ORVA Pradel 24 (Apartado C). No responda a este "
         "mensaje.<br>\n&copy; " +
         std::to_string(now.year) + (organisation.empty() ? "" : " " + htmlText(organisation)) + "\n</td>\n</tr>\n";
}

}  // namespace orva::session
