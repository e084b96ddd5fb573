/*
 * Tests the mail sent around a sign-in. Each test first points the company's transmission settings
 * at a local SMTP sink, or at a server that does not answer, then signs clients in through the
 * login form and reads what arrived. The watched user "aduanas" gets a notice at sign-in and a
 * summary when its main form closes; "admin" gets nothing. Other cases cover implicit TLS with a
 * given CA file, an empty company address that posts nothing, and a sign-in that does not wait for
 * the mail server.
 */
#include "signin/LoginNoticeMail.h"

#include "platform/mail/Mail.h"
#include "platform/mail/SmtpSink.h"
#include "session/CompanyMail.h"
#include "shell/UiFixture.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

class UiLoginNotice : public UiFixture {
 protected:
  void mailTo(int port, const std::string& email = "empresa@demo.local", bool tls = false) {
    // Only row 1 of Ca_ClienteTransmision is changed. tls=true writes 'S' into Cli_UseAuth. The
    // company name carries &, < and > so the mail's HTML escaping can be checked.
    execMain("UPDATE Ca_ClienteTransmision SET Cli_Email = '" + email + "', Cli_SMTPServer = '127.0.0.1', " +
             "Cli_SMTPPort = " + std::to_string(port) + ", Cli_UseAuth = '" + (tls ? "S" : "N") +
             "' WHERE Cli_Consecutivo = 1;" +
             "UPDATE Ca_Cliente SET Cli_Razon = 'Cables & Conectores <S.A.>' WHERE Cli_EsEmpresa = 'S'");
  }
};

TEST_F(UiLoginNotice, WatchedUserGetsNoticeThenSummaryOthersNothing) {
  SmtpSink sink;
  mailTo(sink.port());
  UiClient other;
  // admin signs in and closes first, so the single mail expected below must come from aduanas
  // alone.
  signIn(other, "admin");  // not watched: no mail at all
  other.event("MainForm", "close");

  UiClient c;
  Json ops = signIn(c, "aduanas");
  ASSERT_FALSE(UiClient::find(ops, "tree").is_null()) << ops.dump();
  auto got = sink.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  // The first 10 characters of the mail's date-time format are taken as today's date. A run
  // crossing midnight could see a different day.
  const std::string today = session::mailDateTime(db::DateTime::now()).substr(0, 10);
  EXPECT_EQ(got[0]["subject"], "🔑 Inicio de Sesión - ORVA Pradel 24 - aduanas - " + today);
  EXPECT_EQ(got[0]["from"], "empresa@demo.local");
  EXPECT_EQ(got[0]["to"], "empresa@demo.local");
  const std::string html = got[0]["html"];
  // The company name must appear HTML-escaped, and never raw.
  EXPECT_NE(html.find("Cables &amp; Conectores &lt;S.A.&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<S.A.>"), std::string::npos);
  EXPECT_NE(html.find("Le informamos que el usuario <strong>&quot;aduanas&quot;</strong> ha iniciado sesi&oacute;n"),
            std::string::npos);
  EXPECT_NE(html.find(">ORVAP_main</td>"), std::string::npos);
  // The date is followed by a space and the time.
  EXPECT_NE(html.find(today + " "), std::string::npos);
  EXPECT_NE(html.find("(ver log del servidor)</code>"), std::string::npos);
  EXPECT_NE(html.find("&#128274; Detalles del acceso"), std::string::npos);

  c.event("MainForm", "close");
  got = sink.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["subject"].get<std::string>().rfind("📋 Resumen de Sesión - ORVA Pradel 24 - aduanas - ", 0), 0u);
  const std::string summary = got[1]["html"];
  EXPECT_NE(summary.find("(ver log del servidor)</code>"), std::string::npos);  // FIPCliente set by the notice
  EXPECT_NE(summary.find("font-weight:bold;\">2</span>"), std::string::npos);
}

TEST_F(UiLoginNotice, ImplicitTlsServerReceivesBothMails) {
  SmtpSink sink(true);
  mailTo(sink.port(), "empresa@demo.local", true);
  config::DeploymentSettings settings = config::DeploymentSettings::current();
  // Sets the sink's certificate as the mail CA file so the TLS connection to the sink can be
  // verified.
  settings.mailCaFile = sink.certificate().string();  // the company server's certificate
  config::DeploymentSettings::setCurrent(settings);
  UiClient c;
  ASSERT_FALSE(UiClient::find(signIn(c, "aduanas"), "tree").is_null());
  // Sends run side by side: let the notice arrive before the summary is posted
  // so that the two are read back in a known order.
  ASSERT_EQ(sink.waitFor(1).size(), 1u);
  c.event("MainForm", "close");
  auto got = sink.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["subject"].get<std::string>().rfind("🔑 Inicio de Sesión - ORVA Pradel 24 - aduanas - ", 0), 0u);
  EXPECT_EQ(got[1]["subject"].get<std::string>().rfind("📋 Resumen de Sesión - ORVA Pradel 24 - aduanas - ", 0), 0u);
}

TEST_F(UiLoginNotice, EmptyCompanyAddressSignsInWithoutMail) {
  SmtpSink sink;
  mailTo(sink.port(), "");
  // The posted count is taken before the sign-in, so any post it makes would raise the count.
  const auto postedBefore = mail::MailOutbox::instance().posted();
  UiClient c;
  ASSERT_FALSE(UiClient::find(signIn(c, "aduanas"), "tree").is_null());
  c.event("MainForm", "close");
  // The decision to mail is taken on the calling thread: no post at all, not
  // a post still on its way (a sleep then "nothing arrived" passes for both).
  EXPECT_EQ(mail::MailOutbox::instance().posted(), postedBefore);
  EXPECT_TRUE(mail::MailOutbox::instance().waitIdle(5s));
  EXPECT_TRUE(sink.received().empty());
}

TEST_F(UiLoginNotice, SilentMailServerDoesNotDelayTheSignIn) {
  SilentServer silent;
  mailTo(silent.port());
  UiClient c;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_FALSE(UiClient::find(signIn(c, "aduanas"), "tree").is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  // The notice is still queued in the outbox while the sign-in has already finished.
  EXPECT_GE(mail::MailOutbox::instance().pending(), 1u);
  // Another session works meanwhile.
  UiClient other;
  ASSERT_FALSE(UiClient::find(signIn(other, "admin"), "tree").is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  mail::MailOutbox::instance().shutdown(100ms);  // not the default 30 s at tear-down
}

}  // namespace
}  // namespace orva::test
