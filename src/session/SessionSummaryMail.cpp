/*
 * Builds and sends the summary mail of a finished web session. sendSessionSummary collects the
 * session's values from the main module into a SessionSummary. It then passes
 * sessionSummarySubject and sessionSummaryHtml to sendCompanyMail, and stops early when
 * companyMail finds no mailbox for the company query. sessionSummaryHtml writes the page as nested
 * tables with inline styles. The detail rows come from labelRow, the duration from
 * millisecondsBetween and TextoDuracion, and the activity rows from GenerarFilasActividad. The log
 * arrives as a pointer that may be null; the action count and the activity rows both treat null as
 * no activity.
 */
#include "session/SessionSummaryMail.h"

#include <cmath>

#include "session/CompanyMail.h"
#include "session/TUniMainModule.h"

namespace orva::session {
namespace {

// Only a row marked first passes 170 to mailDetailRow, and every other row passes 0.
// sessionSummaryHtml marks only the "Usuario" row as first.
std::string labelRow(const char* label, const std::string& valueHtml, bool first = false) {
  return session::mailDetailRow(label, valueHtml, first ? 170 : 0);
}

}  // namespace

// Adds whole days between the day numbers, times 86,400,000, to the difference of the times of
// day, which may be negative. For example, 23:00 to 01:00 the next day gives 86,400,000 +
// (3,600,000 − 82,800,000) = 7,200,000. The result is negative when `to` comes before `from`.
std::int64_t millisecondsBetween(const db::DateTime& from, const db::DateTime& to) {
  return (to.dayNumber() - from.dayNumber()) * 86400000LL + (to.millisOfDay() - from.millisOfDay());
}

// nearbyint in the default rounding mode turns 90,000 ms (1.5 min) into 2 and 150,000 ms (2.5 min)
// into 2. 3,750,000 ms is 62.5 minutes, which rounds to 62 and gives "1h 2min".
std::string TextoDuracion(std::int64_t milliseconds) {
  // Round half to even, as the duration's whole minutes are defined.
  const auto minutes = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(milliseconds) / 60000.0));
  // A span that rounds to zero minutes falls here, and so does a negative span where the end comes
  // before the start.
  if (minutes < 1) return "menos de 1 minuto";
  if (minutes < 60) return std::to_string(minutes) + " minuto(s)";
  // Minutes are not zero-padded: 125 minutes gives "2h 5min" and 60 gives "1h 0min".
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "min";
}

// The placeholder row spans the three columns of the table header written by sessionSummaryHtml.
// Every other row fills those same three cells: number, time and action.
std::string GenerarFilasActividad(const std::vector<std::string>* log) {
  if (!log || log->empty())
    return "<tr>  <td colspan=\"3\" style=\"padding:16px; text-align:center; color:#636E72;     font-size:13px; "
           "font-style:italic;\">    No se registr&oacute; actividad durante la sesi&oacute;n.  </td></tr>";
  // This is the shared opening of each cell's style attribute. Each use appends the rest of the
  // style and closes the tag.
  static const std::string kCell = "  <td style=\"padding:8px 12px; border-bottom:1px solid #f0f0f0; ";
  std::string rows;
  for (size_t i = 0; i < log->size(); ++i) {
    const std::string& line = (*log)[i];
    // The split is at the first ": " and not at the first colon, so "10:15:00: Alta" yields the
    // time "10:15:00" and the action "Alta". A line without the separator becomes all action with
    // an empty time cell.
    const size_t sep = line.find(": ");
    const std::string time = sep == std::string::npos ? std::string() : line.substr(0, sep);
    const std::string action = sep == std::string::npos ? line : line.substr(sep + 2);
    // Even indexes, shown as rows 1, 3, 5…, are white; odd indexes get the tint.
    rows += std::string("<tr style=\"background-color:") + (i % 2 == 0 ? "#ffffff" : "#F7FCFB") + ";\">";
    rows += kCell +
            "    color:#636E72; font-size:12px; font-family:Consolas,monospace;     width:40px; text-align:center;\">" +
            std::to_string(i + 1) + "</td>";
    rows += kCell +
            "    color:#636E72; font-size:12px; white-space:nowrap;     font-family:Consolas,monospace; "
            "width:140px;\">" +
            htmlText(time) + "</td>";
    rows += kCell + "    color:#2D3436; font-size:13px; line-height:1.4;\">" + htmlText(action) + "</td>";
    rows += "</tr>";
  }
  return rows;
}

// The first ten characters of mailDateTime are the date part, as the header describes it. The
// subject carries its non-ASCII text as raw UTF-8 bytes, while the body uses HTML entities.
std::string sessionSummarySubject(const std::string& login, const db::DateTime& today) {
  return "\xF0\x9F\x93\x8B Resumen de Sesión - ORVA Pradel 24 - " + login + " - " + mailDateTime(today).substr(0, 10);
}

// The page is appended in order: banner and greeting, session data table, activity table, notes,
// footer, and the closing tags of the outer tables.
std::string sessionSummaryHtml(const SessionSummary& s) {
  // A null log counts as 0, the same as an empty one.
  const std::string count = std::to_string(s.log ? s.log->size() : 0);
  // This shared tail starts with a space and closes the td's opening tag, so both section headers
  // reuse it after their colspan.
  const std::string heading =
      " style=\"background-color:#F0F8FB; padding:10px 12px; font-weight:bold; text-transform:uppercase; "
      "color:#6BB5B2; font-size:13px;\">";
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
       "<title>Resumen de Sesi&oacute;n</title>\n</head>\n"
       "<body style=\"margin:0; padding:0; background-color:#E8F0F2; font-family:Segoe UI, Arial, Helvetica, "
       "sans-serif;\">\n"
       "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background-color:#E8F0F2;\">\n"
       "<tr>\n<td align=\"center\" style=\"padding:30px 10px;\">\n"
       "<table width=\"640\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"background-color:#ffffff; "
       "border-radius:8px; box-shadow:0 2px 12px rgba(132,204,201,0.18);\">\n"
       "<tr>\n<td align=\"center\" style=\"background-color:#84CCC9; padding:24px 30px; text-align:center; "
       "border-radius:8px 8px 0 0;\">\n"
       "<h1 style=\"margin:0; color:#ffffff; font-size:22px; font-weight:bold;\">ORVA Pradel 24</h1>\n"
       "<p style=\"margin:6px 0 0 0; color:#e0f5f4; font-size:13px;\">Resumen de Sesi&oacute;n &mdash; Apartado C "
       "(Web)</p>\n</td>\n</tr>\n"
       "<tr>\n<td style=\"background-color:#FED547; height:4px; font-size:0; line-height:0;\">&nbsp;</td>\n</tr>\n"
       "<tr>\n<td style=\"padding:30px 30px 10px 30px; color:#2D3436; font-size:15px;\">\n"
       "<p style=\"margin:0 0 14px 0;\">Estimado administrador,</p>\n"
       "<p style=\"margin:0 0 20px 0; line-height:1.5;\">La sesi&oacute;n del usuario <strong>&quot;" +
       htmlText(s.login) +
       "&quot;</strong> en el m&oacute;dulo web <strong>ORVA Pradel 24 (Apartado C)</strong> ha finalizado. A "
       "continuaci&oacute;n se presenta el resumen de actividad.</p>\n";

  h += "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"border:1px solid #DFE6E9; "
       "border-radius:6px; margin-bottom:20px;\">\n"
       "<tr>\n<td colspan=\"2\"" +
       heading + "&#128274; Datos de la sesi&oacute;n</td>\n</tr>\n";
  h += labelRow("Usuario", "<strong>" + htmlText(s.login) + "</strong>", true);
  h += labelRow("Base de datos", htmlText(s.database));
  h += labelRow("Raz&oacute;n social", htmlText(s.company));
  h += labelRow("Inicio de sesi&oacute;n", "<strong>" + mailDateTime(s.start) + "</strong>");
  h += labelRow("Fin de sesi&oacute;n", "<strong>" + mailDateTime(s.end) + "</strong>");
  // The duration uses the same start and end shown in the two rows above, so the three rows agree.
  h += labelRow("Duraci&oacute;n", TextoDuracion(millisecondsBetween(s.start, s.end)));
  h += labelRow("Direcci&oacute;n IP",
                "<code style=\"background-color:#F0F8FB; padding:2px 6px; border-radius:4px; "
                "font-family:Consolas,monospace; font-size:13px;\">" +
                    htmlText(s.address) + "</code>");
  // The action count row also closes the first table.
  h += "<tr>\n<td style=\"padding:8px 12px; border-top:1px solid #DFE6E9; color:#636E72; font-size:13px;\">Acciones "
       "registradas</td>\n<td style=\"padding:8px 12px; border-top:1px solid #DFE6E9; color:#2D3436; "
       "font-size:14px;\"><span style=\"display:inline-block; background-color:#84CCC9; color:#ffffff; "
       "border-radius:12px; padding:2px 10px; font-weight:bold;\">" +
       count + "</span></td>\n</tr>\n</table>\n";

  // The colspan of 3 matches the three cells that GenerarFilasActividad writes per row.
  h += "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" style=\"border:1px solid #DFE6E9; "
       "border-radius:6px; margin-bottom:20px;\">\n"
       "<tr>\n<td colspan=\"3\"" +
       heading + "&#128203; Registro de actividad</td>\n</tr>\n";
  const std::string column =
      "background-color:#fafafa; padding:8px 12px; font-size:11px; font-weight:bold; text-transform:uppercase; "
      "color:#636E72; border-bottom:1px solid #f0f0f0;";
  // The 40 and 140 widths match the widths of the number and time cells in the activity rows.
  h += "<tr>\n<td width=\"40\" style=\"" + column + " text-align:center;\">#</td>\n<td width=\"140\" style=\"" +
       column + "\">Fecha / Hora</td>\n<td style=\"" + column + "\">Acci&oacute;n</td>\n</tr>\n";
  h += GenerarFilasActividad(s.log) + "\n</table>\n";

  h += "<p style=\"margin:0 0 20px 0; color:#636E72; font-size:13px;\">Para mayor detalle, consulte el archivo "
       "<code style=\"background-color:#F0F8FB; padding:2px 6px; border-radius:4px;\">ORVAPradel24.log</code> en el "
       "directorio de la aplicaci&oacute;n.</p>\n"
       "<div style=\"background-color:#FFF0F0; border-left:4px solid #FF7777; padding:12px 16px; margin:0 0 20px 0; "
       "color:#c0392b; font-size:13px; line-height:1.5;\"><strong>&#9888; Aviso de seguridad:</strong> Si usted no "
       "reconoce esta actividad, verifique las credenciales del usuario y revise los registros de acceso de "
       "inmediato.</div>\n"
       "</td>\n</tr>\n";
  // The footer takes the session end, the same stamp the subject uses.
  h += mailFooter(s.end);
  h += "</table>\n</td>\n</tr>\n</table>\n</body>\n</html>\n";
  return h;
}

// Only sessionSummarySubject needs the date; everything else goes into SessionSummary before the
// HTML is built.
void sendSessionSummary(TUniMainModule& module) {
  std::optional<CompanyMail> company = companyMail(module.qryCa_Empresa);
  // When the company has no mail settings, nothing is built or sent.
  if (!company) return;
  SessionSummary s;
  // The end is taken at sending time, so the duration runs up to this call.
  s.end = db::DateTime::now();
  s.login = module.FUsuarioLogin;
  s.database = module.FDataBase;
  db::Field* razon = module.qryCa_Empresa.findField("Cli_Razon");
  // A missing or null Cli_Razon leaves the company row empty instead of failing.
  s.company = razon && !razon->isNull() ? razon->asString() : std::string();
  s.start = module.FSessionStart;
  s.address = module.FIPCliente;
  // This borrows the module's log through a pointer. The caller must keep that log alive until
  // sessionSummaryHtml returns; UniGUIMainModuleDestroy resets it only after this call.
  s.log = module.SessionLog();
  sendCompanyMail(*company, sessionSummarySubject(s.login, s.end), sessionSummaryHtml(s));
}

}  // namespace orva::session
