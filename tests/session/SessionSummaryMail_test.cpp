/*
 * Tests the summary mail sent when a main module session ends. TextoDuracion, millisecondsBetween
 * and GenerarFilasActividad build parts of the mail body, and companyMail reads the company's mail
 * server settings from qryCa_Empresa. The fixture tests start a server module on a demo folder and
 * point the company's mail at a local sink or a silent server. They then call
 * UniGUIMainModuleDestroy, which hands the mail to the shared MailOutbox, and check what the sink
 * received and the outbox counters. The host test, built only with test hooks, signs in over HTTP
 * and then stops a whole host process.
 */
#include "session/SessionSummaryMail.h"

#include "demo/DemoData.h"
#include "platform/mail/Mail.h"
#include "platform/mail/SmtpSink.h"
#include "session/CompanyMail.h"
#include "session/SessionFixture.h"
#include "session/TUniMainModule.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;
using session::TUniMainModule;

// Minutes are rounded half to even. 30 000 ms is 0.5 min and rounds to 0; 90 000 and 150 000 ms
// are 1.5 and 2.5 min and both round to 2. 3 576 000 ms is 59.6 min, rounds to 60 and is shown as
// hours and minutes.
TEST(SessionSummaryText, DurationRoundsMinutesHalfToEven) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {20'000, "menos de 1 minuto"}, {30'000, "menos de 1 minuto"},  // 0.5 rounds to 0
      {90'000, "2 minuto(s)"},       {150'000, "2 minuto(s)"},       // 1.5 and 2.5 round to 2
      {5 * 60'000, "5 minuto(s)"},   {3'564'000, "59 minuto(s)"},    // 59.4 min
      {3'576'000, "1h 0min"},                                        // 59.6 min
      {125 * 60'000, "2h 5min"},
  };
  for (const auto& c : cases) EXPECT_EQ(session::TextoDuracion(c.ms), c.text) << c.ms;
  // The two times sit ten seconds either side of a year change, so the difference must carry
  // across the day, month and year fields to give 20 000.
  EXPECT_EQ(
      session::millisecondsBetween(db::DateTime{2026, 12, 31, 23, 59, 50, 0}, db::DateTime{2027, 1, 1, 0, 0, 10, 0}),
      20'000);
}

TEST(SessionSummaryText, ActivityRowsAlternateAndEscape) {
  // No log gives a single spanning row with the no-activity message.
  EXPECT_EQ(session::GenerarFilasActividad(nullptr),
            "<tr>  <td colspan=\"3\" style=\"padding:16px; text-align:center; color:#636E72;     font-size:13px; "
            "font-style:italic;\">    No se registr&oacute; actividad durante la sesi&oacute;n.  </td></tr>");
  // Each entry is split at the ": " after its timestamp. The second entry has no such separator,
  // so its time cell is empty and the whole text becomes the message.
  const std::vector<std::string> log = {
      "2026-12-15 09:00:01: El usuario de a<b> ha iniciado sesión en la aplicación web.", "sin separador"};
  const std::string rows = session::GenerarFilasActividad(&log);
  // Shared start of every cell style. Rows alternate white and tinted backgrounds beginning with
  // white, and the first cell numbers them from 1.
  const std::string cell = "  <td style=\"padding:8px 12px; border-bottom:1px solid #f0f0f0; ";
  // Markup in the message is escaped, while the accented letters pass through unchanged.
  EXPECT_EQ(rows,
            "<tr style=\"background-color:#ffffff;\">" + cell +
                "    color:#636E72; font-size:12px; font-family:Consolas,monospace;     width:40px; "
                "text-align:center;\">1</td>" +
                cell +
                "    color:#636E72; font-size:12px; white-space:nowrap;     font-family:Consolas,monospace; "
                "width:140px;\">2026-12-15 09:00:01</td>" +
                cell +
                "    color:#2D3436; font-size:13px; line-height:1.4;\">El usuario de a&lt;b&gt; ha iniciado sesión en "
                "la aplicación web.</td></tr>"
                "<tr style=\"background-color:#F7FCFB;\">" +
                cell +
                "    color:#636E72; font-size:12px; font-family:Consolas,monospace;     width:40px; "
                "text-align:center;\">2</td>" +
                cell +
                "    color:#636E72; font-size:12px; white-space:nowrap;     font-family:Consolas,monospace; "
                "width:140px;\"></td>" +
                cell + "    color:#2D3436; font-size:13px; line-height:1.4;\">sin separador</td></tr>");
}

class SessionSummaryMail : public SessionFixture {
 protected:
  // Points the company's mail at `port` and gives it a name that is markup.
  void companyMailTo(int port, const std::string& email = "empresa@demo.local") {
    // Sets the company name to text containing markup so the mail tests can check that it is
    // escaped; Cli_UseAuth NULL gives a server without implicit TLS.
    execMain("UPDATE Ca_ClienteTransmision SET Cli_Email = '" + email +
             "', Cli_SMTPServer = '127.0.0.1', "
             "Cli_SMTPPort = " +
             std::to_string(port) +
             ", Cli_UseAuth = NULL WHERE Cli_Consecutivo = 1;"
             "UPDATE Ca_Cliente SET Cli_Razon = 'Pl&nta <b>Norte</b>' WHERE Cli_EsEmpresa = 'S'");
  }
};

TEST_F(SessionSummaryMail, CompanySettingsPortAndTls) {
  startModule();
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  struct Case {
    const char* port;
    const char* useAuth;
    int expectedPort;
    bool tls;
  } cases[] = {
      {"NULL", "'S'", 25, true}, {"465", "'S'", 465, true}, {"587", "'N'", 587, false}, {"2525", "NULL", 2525, false}};
  for (const auto& c : cases) {
    execMain(std::string("UPDATE Ca_ClienteTransmision SET Cli_SMTPPort = ") + c.port + ", Cli_UseAuth = " + c.useAuth +
             ", Cli_UserName = 'envios', Cli_ClaveEmail = 'clave' WHERE Cli_Consecutivo = 1");
    // Closing and reopening makes the query read the row just updated.
    m.qryCa_Empresa.close();
    m.qryCa_Empresa.open();
    auto mail = session::companyMail(m.qryCa_Empresa);
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(mail->server.port, c.expectedPort) << c.port;
    EXPECT_EQ(mail->server.implicitTls, c.tls) << c.useAuth;
    EXPECT_EQ(mail->server.user, "envios");
    EXPECT_EQ(mail->server.password, "clave");
  }
  execMain("UPDATE Ca_ClienteTransmision SET Cli_Email = '' WHERE Cli_Consecutivo = 1");
  m.qryCa_Empresa.close();
  m.qryCa_Empresa.open();
  // An empty company address yields no mail settings at all.
  EXPECT_FALSE(session::companyMail(m.qryCa_Empresa).has_value());
}

TEST_F(SessionSummaryMail, SignInAndClosingLinesArriveAsTwoRows) {
  SmtpSink sink;
  startModule();
  companyMailTo(sink.port());
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  // With the notice flag on and a company address set, ending the session sends one summary mail
  // to that address from that same address.
  m.FAvisoEntradaWEB = true;
  // The login contains a double quote so that the body's escaping of it can be checked.
  m.FUsuarioLogin = "adu\"anas";
  m.FIPCliente = "(ver log del servidor)";
  m.FSessionStart = db::DateTime::now();
  // This entry plus the closing line written at destroy make the two activity rows the body must
  // show, and no third.
  m.WriteToLog("El usuario de adu\"anas ha iniciado sesión en la aplicación web.");
  m.UniGUIMainModuleDestroy();
  auto got = sink.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  const auto& mail = got[0];
  EXPECT_EQ(mail["from"], "empresa@demo.local");
  EXPECT_EQ(mail["rcpt_tos"], nlohmann::json::array({"empresa@demo.local"}));
  const std::string subject = mail["subject"];
  // The subject keeps the login unescaped and ends with today's short date.
  EXPECT_EQ(subject, "📋 Resumen de Sesión - ORVA Pradel 24 - adu\"anas - " + session::shortDate(db::DateTime::now()));
  const std::string html = mail["html"];
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  // The company name set by companyMailTo arrives escaped, never as live markup.
  EXPECT_NE(html.find("Pl&amp;nta &lt;b&gt;Norte&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<b>Norte"), std::string::npos);
  EXPECT_NE(html.find("<strong>&quot;adu&quot;anas&quot;</strong>"), std::string::npos);
  EXPECT_NE(html.find(">ORVAP_main</td>"), std::string::npos);
  EXPECT_NE(html.find("menos de 1 minuto"), std::string::npos);
  EXPECT_NE(html.find("(ver log del servidor)</code>"), std::string::npos);
  EXPECT_NE(html.find("font-weight:bold;\">2</span>"), std::string::npos);  // Acciones registradas
  EXPECT_NE(html.find("<tr style=\"background-color:#ffffff;\">"), std::string::npos);
  EXPECT_NE(html.find("<tr style=\"background-color:#F7FCFB;\">"), std::string::npos);
  EXPECT_NE(html.find("text-align:center;\">2</td>"), std::string::npos);
  EXPECT_EQ(html.find("text-align:center;\">3</td>"), std::string::npos);
  EXPECT_NE(html.find("ha cerrado sesión en la aplicación web.</td></tr>"), std::string::npos);
  EXPECT_NE(html.find("&copy; " + std::to_string(db::DateTime::now().year)), std::string::npos);
}

// companyMailTo with an empty address makes companyMail return nothing, so no mail should be sent.
TEST_F(SessionSummaryMail, EmptyCompanyAddressSendsNothing) {
  SmtpSink sink;
  startModule();
  companyMailTo(sink.port(), "");
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  m.FAvisoEntradaWEB = true;
  m.FUsuarioLogin = "aduanas";
  const auto postedBefore = mail::MailOutbox::instance().posted();
  m.UniGUIMainModuleDestroy();
  // The decision to mail is taken on the calling thread: no post at all, not
  // a post still on its way (a sleep then "nothing arrived" passes for both).
  EXPECT_EQ(mail::MailOutbox::instance().posted(), postedBefore);
  // Waits for the outbox to be idle before checking the sink, so a late delivery would still be
  // caught.
  EXPECT_TRUE(mail::MailOutbox::instance().waitIdle(5s));
  EXPECT_TRUE(sink.received().empty());
}

// The silent server's port is used as the company's mail server.
TEST_F(SessionSummaryMail, SilentMailServerDoesNotHoldTheSessionEnd) {
  SilentServer silent;
  startModule();
  companyMailTo(silent.port());
  TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  m.FAvisoEntradaWEB = true;
  m.FUsuarioLogin = "aduanas";
  const auto started = std::chrono::steady_clock::now();
  m.UniGUIMainModuleDestroy();
  // Destroy only posts the mail, so it returns within a second while the mail is still pending in
  // the outbox.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_GE(mail::MailOutbox::instance().pending(), 1u);
  EXPECT_FALSE(mail::MailOutbox::instance().shutdown(200ms));  // abandoned, bounded
}

#ifdef WITH_TEST_HOOKS
// Signing in over HTTP reads the captcha word from the test-only route, so
// the host test below exists only in builds with the test hooks.

// Control ids by name from a boot page's control tree.
void learnIds(const nlohmann::json& node, std::map<std::string, std::string>& ids) {
  // Walks the control tree depth-first; a later node with the same name overwrites an earlier id.
  if (node.contains("name") && node.contains("id"))
    ids[node["name"].get<std::string>()] = node["id"].get<std::string>();
  if (node.contains("children"))
    for (const auto& c : node["children"]) learnIds(c, ids);
}

TEST(SessionSummaryHost, ShutdownWaitsAtMostTheSendTimeOutForASilentServer) {
  TempDir tmp;
  const auto dir = tmp.path() / "modulo";
  useDemoModuleFolder(dir);
  SilentServer silent;
  execSqlite(dir / "db" / "ORVAP_main.db", "UPDATE Ca_ClienteTransmision SET Cli_SMTPPort = " +
                                               std::to_string(silent.port()) + " WHERE Cli_Consecutivo = 1");
  std::string ini = readFile(dir / "orva.ini");
  // Puts both time-outs at the start of the mail section. Replacing 7 characters removes exactly
  // the header line and its newline, which are written back ahead of the new keys.
  ini.replace(ini.find("[mail]\n"), 7, "[mail]\nconnect_timeout = 60\nsend_timeout = 3\n");
  writeFile(dir / "orva.ini", ini);
  HostProcess host(dir);
  HttpClient http(host.port());

  // A watched user signs in over HTTP: the notice goes to the silent server.
  HttpReply page = http.request("GET", "/");
  ASSERT_EQ(page.status, 200);
  const std::string setCookie = page.headers["set-cookie"];
  // Sends back only the name=value part of the session cookie, dropping the attributes after the
  // first semicolon.
  const std::string cookie = "Cookie: " + setCookie.substr(0, setCookie.find(';')) + "\r\n";
  const std::string marker = "<script id=\"orva-boot\" type=\"application/json\">";
  const size_t a = page.body.find(marker) + marker.size();
  std::string boot = page.body.substr(a, page.body.find("</script>", a) - a);
  // The boot JSON sits in a script element with "</" written as "<\/" so it cannot close the
  // element early. Putting the slash back restores the JSON text before parsing.
  for (size_t p = boot.find("<\\/"); p != std::string::npos; p = boot.find("<\\/", p)) boot.replace(p, 3, "</");
  std::map<std::string, std::string> ids;
  const nlohmann::json bootOps = nlohmann::json::parse(boot)["ops"];
  for (const auto& op : bootOps)
    if (op.contains("node")) learnIds(op["node"], ids);
  // The captcha word is read through the test-only route using the same session cookie.
  const std::string captcha = http.request("GET", "/ui/test/value?name=captcha", "", cookie).body;
  std::string password;
  for (const auto& u : demo::deriveDemoSecrets(1).users)
    if (u.login == "aduanas") password = u.password;
  // One click on btnEntrar carrying the captcha, login and password as control values, addressed
  // by the ids learned from the boot page.
  nlohmann::json event = {
      {"seq", 1},
      {"id", ids["btnEntrar"]},
      {"event", "click"},
      {"params", nlohmann::json::object()},
      {"values", {{ids["UniEdit1"], captcha}, {ids["edtUsuario"], "aduanas"}, {ids["edtPasswd"], password}}}};
  HttpReply signedIn = http.request("POST", "/ui/event", event.dump(), cookie + "Content-Type: application/json\r\n");
  // A reply mentioning MainForm means the sign-in succeeded, so the sign-in notice has been handed
  // on towards the silent server.
  ASSERT_NE(signedIn.body.find("MainForm"), std::string::npos) << signedIn.body;

  // Shutdown ends the session (its summary goes to the same silent server)
  // and waits for the mails at most the send time-out.
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(host.stop(std::chrono::seconds(30)), 0);
  const auto took = std::chrono::steady_clock::now() - stopping;
  // Eight seconds is far below the 60-second connect time-out but above the 3-second send
  // time-out, so passing shows the wait was bounded by the send time-out.
  EXPECT_LT(took, 8s);
  // The closing line in the log shows that the shutdown ended the session.
  EXPECT_NE(readFile(dir / "ORVAPradel24.log").find("aduanas ha cerrado sesión"), std::string::npos);
}
#endif

}  // namespace
}  // namespace orva::test
