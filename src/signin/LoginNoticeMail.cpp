/*
 * Builds and posts the sign-in notice mail. sendLoginNotice looks up the company's mail settings,
 * fills a LoginNotice from the session and its company row, then hands loginNoticeSubject and
 * loginNoticeHtml to the session's mail sender. The HTML is one string of inline-styled nested
 * tables, and each database value goes through htmlText before it is inserted.
 */
#include "signin/LoginNoticeMail.h"

#include "session/CompanyMail.h"
#include "session/TUniMainModule.h"

namespace orva::signin {
namespace {

using session::htmlText;

// Passes 160 to mailDetailRow for the first row of the details table and 0 for every other row.
std::string detailRow(const char* label, const std::string& valueHtml, bool first = false) {
  return session::mailDetailRow(label, valueHtml, first ? 160 : 0);
}

}  // namespace

std::string loginNoticeSubject(const std::string& login, const db::DateTime& today) {
  // The first ten characters of mailDateTime are its date part, dd/mm/yyyy; the login goes into
  // the subject as typed, without HTML escaping.
  return "\xF0\x9F\x94\x91 Inicio de Sesión - ORVA Pradel 24 - " + login + " - " +
         session::mailDateTime(today).substr(0, 10);
}

std::string loginNoticeHtml(const LoginNotice& n) {
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
       "<title>Inicio de Sesi&oacute;n</title>\n</head>\n"
       "<body style=\"margin:0; padding:0; background-color:#E8F0F2; font-family:Segoe UI, Arial, Helvetica, "
       "sans-serif;\">\n"
       "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background-color:#E8F0F2;\">\n"
       "<tr>\n<td align=\"center\" style=\"padding:30px 10px;\">\n"
       "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background-color:#ffffff; "
       "border-radius:8px; box-shadow:0 2px 12px rgba(132,204,201,0.18);\">\n"
       "<tr>\n<td align=\"center\" style=\"background-color:#84CCC9; padding:24px 30px; text-align:center; "
       "border-radius:8px 8px 0 0;\">\n"
       "<h1 style=\"margin:0; color:#ffffff; font-size:22px; font-weight:bold;\">ORVA Pradel 24</h1>\n"
       "<p style=\"margin:6px 0 0 0; color:#e0f5f4; font-size:13px;\">Inicio de Sesi&oacute;n &mdash; Apartado C "
       "(Web)</p>\n</td>\n</tr>\n"
       "<tr>\n<td style=\"background-color:#FED547; height:4px; font-size:0; line-height:0;\">&nbsp;</td>\n</tr>\n"
       "<tr>\n<td style=\"padding:30px 30px 10px 30px; color:#2D3436; font-size:15px;\">\n"
       "<p style=\"margin:0 0 14px 0;\">Estimado administrador,</p>\n"
       "<p style=\"margin:0 0 20px 0; line-height:1.5;\">Le informamos que el usuario <strong>&quot;" +
       htmlText(n.login) +
       "&quot;</strong> ha iniciado sesi&oacute;n en el m&oacute;dulo web <strong>ORVA Pradel 24 (Apartado "
       "C)</strong>.</p>\n";
  // Opens the details table; its rows come from detailRow, and the table is closed after the
  // address row.
  h += "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"border:1px solid #DFE6E9; "
       "border-radius:6px; margin-bottom:20px;\">\n"
       "<tr>\n<td colspan=\"2\" style=\"background-color:#F0F8FB; padding:10px 12px; font-weight:bold; "
       "text-transform:uppercase; color:#6BB5B2; font-size:13px;\">&#128274; Detalles del acceso</td>\n</tr>\n";
  h += detailRow("Usuario", "<span style=\"font-weight:600;\">" + htmlText(n.login) + "</span>", true);
  h += detailRow("Base de datos", htmlText(n.database));
  h += detailRow("Raz&oacute;n social", htmlText(n.company));
  h += detailRow("Fecha y hora", "<span style=\"font-weight:600;\">" + session::mailDateTime(n.now) + "</span>");
  // The address row shows the fixed kNoticeAddressText rather than the client's address, and that
  // constant is inserted without escaping.
  h += detailRow("Direcci&oacute;n IP",
                 std::string("<code style=\"background-color:#F0F8FB; padding:2px 6px; border-radius:4px; "
                             "font-family:Consolas,monospace; font-size:13px;\">") +
                     kNoticeAddressText + "</code>");
  h += "</table>\n";
  h += "<p style=\"margin:0 0 20px 0; color:#636E72; font-size:13px; line-height:1.5;\">Al finalizar la sesi&oacute;n "
       "recibir&aacute; un segundo correo con el<br>\nresumen detallado de las consultas realizadas por el "
       "usuario.</p>\n"
       "<div style=\"background-color:#FFF0F0; border-left:4px solid #FF7777; padding:12px 16px; margin:0 0 20px 0; "
       "color:#c0392b; font-size:13px; line-height:1.5;\"><strong>&#9888; Aviso de seguridad:</strong> Si usted no "
       "reconoce esta actividad,<br>\nverifique las credenciales del usuario y revise los registros de acceso de "
       "inmediato.</div>\n"
       "</td>\n</tr>\n";
  // mailFooter takes the notice's time, whose year the footer shows; the closing tags after it end
  // the card, the outer table and the document.
  h += session::mailFooter(n.now);
  h += "</table>\n</td>\n</tr>\n</table>\n</body>\n</html>\n";
  return h;
}

void sendLoginNotice(session::TUniMainModule& module, const std::string& login) {
  std::optional<session::CompanyMail> company = session::companyMail(module.qryCa_Empresa);
  // Without a company mail setting, nothing is sent and FIPCliente is left as it was.
  if (!company) return;
  module.FIPCliente = kNoticeAddressText;
  LoginNotice n;
  n.login = login;
  n.database = module.FDataBase;
  db::Field* razon = module.qryCa_Empresa.findField("Cli_Razon");
  // A missing or null Cli_Razon leaves the company row of the mail empty.
  n.company = razon && !razon->isNull() ? razon->asString() : std::string();
  // The subject's date and the body's date and time are read separately.
  const std::string subject = loginNoticeSubject(login, db::DateTime::now());
  n.now = db::DateTime::now();
  // The HTML is built here, after n.now is set, so the body and the footer both use that later
  // reading of the clock.
  session::sendCompanyMail(*company, subject, loginNoticeHtml(n));
}

}  // namespace orva::signin
