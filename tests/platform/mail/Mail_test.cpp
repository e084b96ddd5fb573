#include "platform/mail/Mail.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/mail/SmtpSink.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;
using mail::MailMessage;
using mail::MailOutbox;
using mail::SendResult;
using mail::SmtpSettings;

MailMessage sample(const std::string& subject = "\xF0\x9F\x94\x91 Inicio de Sesión - ORVA Pradel 24 - aduanas") {
  return {"empresa@demo.local", "empresa@demo.local", subject,
          "<!DOCTYPE html><html><body><p>Raz&oacute;n: A &amp; B &lt;S.A.&gt; &#128274;</p></body></html>"};
}

SmtpSettings loopback(int port) {
  SmtpSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.connectTimeout = 2s;
  s.sendTimeout = 5s;
  return s;
}

// Posts and waits for the result.
SendResult send(MailOutbox& outbox, const SmtpSettings& settings, const MailMessage& message) {
  auto promise = std::make_shared<std::promise<SendResult>>();
  auto result = promise->get_future();
  outbox.post(settings, message, [promise](const SendResult& r) { promise->set_value(r); });
  EXPECT_EQ(result.wait_for(20s), std::future_status::ready);
  return result.get();
}

TEST(MailHeaders, EncodedWordsAreShortWholeAndWithoutLineBreaks) {
  const std::string emoji = "\xF0\x9F\x93\x8B";
  for (const std::string& text : {std::string("a"), emoji + " Resumen de Sesión - ORVA Pradel 24 - " +
                                                        std::string(120, 'x') + "ñ" + emoji + " - 15/12/2026"}) {
    const std::string words = mail::encodeHeaderWords(text);
    size_t start = 0;
    while (start < words.size()) {
      size_t end = words.find("\r\n ", start);
      const std::string word = words.substr(start, end == std::string::npos ? std::string::npos : end - start);
      EXPECT_LE(word.size(), 75u) << word;
      EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
      start = end == std::string::npos ? words.size() : end + 3;
    }
  }
  // A line break from the database never becomes a header line of its own.
  const std::string injected = mail::encodeHeaderWords("hola\r\nBcc: otro@x.mx");
  EXPECT_EQ(injected.find('\n'), std::string::npos) << injected;
}

TEST(MailHeaders, UnsafeAddressesAreRefusedBeforeAnyConnection) {
  for (const char* bad : {"", "sin-arroba", "a@b.mx\r\nRCPT TO:<otro@x.mx>", "a@b.mx>", "<a@b.mx", "a b@c.mx",
                          "a@b.mx,c@d.mx", "@b.mx", "a@"})
    EXPECT_FALSE(mail::safeAddress(bad)) << bad;
  for (const char* good : {"empresa@demo.local", "cumplimiento+web@planta-norte.com.mx"})
    EXPECT_TRUE(mail::safeAddress(good)) << good;

  SilentServer server;  // a connection would hang here: none must be made
  MailOutbox outbox;
  MailMessage m = sample();
  m.to = "empresa@demo.local\r\nRCPT TO:<intruso@x.mx>";
  const auto started = std::chrono::steady_clock::now();
  SendResult r = send(outbox, loopback(server.port()), m);
  EXPECT_FALSE(r.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  SmtpSettings badHost = loopback(25);
  badHost.host = "127.0.0.1/ruta@otro";
  EXPECT_FALSE(send(outbox, badHost, sample()).ok);
}

TEST(MailTransport, PlainAndImplicitTlsDeliverTheMessageAsWritten) {
  MailOutbox outbox;
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "implicit TLS" : "plain");
    SmtpSink sink(tls);
    SmtpSettings settings = loopback(sink.port());
    settings.implicitTls = tls;
    settings.caFile = sink.certificate().string();
    SendResult r = send(outbox, settings, sample());
    ASSERT_TRUE(r.ok) << r.error;
    auto got = sink.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    const auto& m = got[0];
    EXPECT_EQ(m["mail_from"], "empresa@demo.local");
    EXPECT_EQ(m["rcpt_tos"], nlohmann::json::array({"empresa@demo.local"}));
    EXPECT_EQ(m["from"], "empresa@demo.local");
    EXPECT_EQ(m["to"], "empresa@demo.local");
    EXPECT_EQ(m["subject"], sample().subject);
    EXPECT_EQ(m["content_type"], "text/html");
    EXPECT_EQ(m["charset"], "utf-8");
    EXPECT_EQ(m["html"], sample().html);
  }
}

// Fault: the outbox kept each SMTP connection open after its mail (for a reuse
// that no mail needs), instead of closing it once the mail was sent.
TEST(MailTransport, EachMailClosesItsConnection) {
  SmtpSink sink;
  MailOutbox outbox;
  for (size_t sent = 1; sent <= 2; ++sent) {
    SCOPED_TRACE(sent);
    SendResult r = send(outbox, loopback(sink.port()), sample());
    ASSERT_TRUE(r.ok) << r.error;
    // The QUIT goes out as the transfer ends; the sink notes it a moment later.
    EXPECT_TRUE(eventually([&] { return sink.quits() >= sent; }, 5s));
    EXPECT_EQ(sink.quits(), sent);
  }
  EXPECT_EQ(sink.received().size(), 2u);
}

TEST(MailTransport, TlsServerWithAnUntrustedCertificateIsNotSentTo) {
  SmtpSink sink(true);
  MailOutbox outbox;
  SmtpSettings settings = loopback(sink.port());
  settings.implicitTls = true;  // the sink's certificate is not in the system's store
  EXPECT_FALSE(send(outbox, settings, sample()).ok);
  EXPECT_TRUE(sink.received().empty());
}

TEST(MailTransport, ASilentServerDelaysOnlyItsOwnSendAndShutdownIsBounded) {
  SilentServer silent;
  SmtpSink sink;
  MailOutbox outbox;
  SmtpSettings slow = loopback(silent.port());
  slow.connectTimeout = 3s;  // the greeting is part of the connection
  slow.sendTimeout = 4s;

  std::promise<SendResult> slowDone;
  auto slowResult = slowDone.get_future();
  const auto started = std::chrono::steady_clock::now();
  outbox.post(slow, sample(), [&](const SendResult& r) { slowDone.set_value(r); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);  // posting never waits

  // A good server is served while the silent one still holds its send.
  SendResult fast = send(outbox, loopback(sink.port()), sample());
  EXPECT_TRUE(fast.ok) << fast.error;
  EXPECT_EQ(slowResult.wait_for(0s), std::future_status::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);

  // The silent send ends at its own time-out.
  ASSERT_EQ(slowResult.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(slowResult.get().ok);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);

  // Shutdown waits at most its limit for a send still running, then gives up.
  slow.connectTimeout = slow.sendTimeout = 60s;
  outbox.post(slow, sample());
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_FALSE(outbox.shutdown(1s));
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  EXPECT_EQ(outbox.pending(), 0u);

  // The outbox takes new mail after a shutdown.
  EXPECT_TRUE(send(outbox, loopback(sink.port()), sample()).ok);
  EXPECT_EQ(sink.waitFor(2).size(), 2u);
}

}  // namespace
}  // namespace orva::test
