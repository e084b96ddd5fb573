#include <atomic>
#include <cstdio>
#include <thread>

#include "demo/DemoData.h"
#include "demo/PasswordScrambler.h"
#include "platform/crypto/Cipher.h"
#include "platform/raster/Raster.h"
#include "session/ActivityLog.h"
#include "shell/UiFixture.h"
#include "signin/GoogleAuth.h"
#include "signin/OneTimeCodeRecord.h"

namespace orva::test {
namespace {

using signin::Bytes;
using signin::TUniLoginForm1;
namespace GoogleAuth = signin::GoogleAuth;

// RFC 6238's SHA-1 key: the ASCII text "12345678901234567890".
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

std::string sixDigits(int code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06d", code);
  return buf;
}

// The text of a QR picture, read back by zbarimg; "" when none is found.
std::string decodeQr(const std::string& png) {
  TempDir dir;
  const auto file = dir.path() / "qr.png";
  writeFile(file, png);
  std::string decoded;
  if (runCommand("zbarimg --raw -q " + file.string(), &decoded) != 0) return "";
  // zbarimg may print a line about the missing system bus first.
  decoded = decoded.substr(decoded.rfind('\n', decoded.size() - 2) + 1);
  if (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
  return decoded;
}

TEST(OneTimeCodes, RfcVectorsGiveTheLastSixDigits) {
  const Bytes key = GoogleAuth::Base32Decode(kRfcSecret);
  ASSERT_EQ(std::string(key.begin(), key.end()), "12345678901234567890");
  struct Case {
    std::int64_t time;
    const char* eightDigits;
  } cases[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
               {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
  for (const auto& c : cases)
    EXPECT_EQ(sixDigits(GoogleAuth::CodeForCounter(key, static_cast<std::uint64_t>(c.time / 30))),
              std::string(c.eightDigits).substr(2))
        << c.time;
  // RFC 2202's first HMAC-SHA1 case.
  const Bytes mac = GoogleAuth::HmacSha1(Bytes(20, 0x0b), Bytes{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'});
  EXPECT_EQ(mac.size(), 20u);
  EXPECT_EQ(mac[0], 0xb6);
  EXPECT_EQ(mac[19], 0x00);
  EXPECT_EQ(GoogleAuth::ReverseBytes({1, 2, 3}), (Bytes{3, 2, 1}));
}

TEST(OneTimeCodes, Base32LengthsAndRefusedSecrets) {
  EXPECT_EQ(GoogleAuth::Base32Decode("NHZWYTYD5E4KDJ4Q").size(), 10u);
  EXPECT_EQ(GoogleAuth::Base32Decode("ABCDEFGHIJKLMNOPQRSTUVWXYZ").size(), 16u);  // 130 bits: 2 dropped
  EXPECT_EQ(GoogleAuth::Base32Decode("MZXW6").size(), 3u);
  EXPECT_EQ(GoogleAuth::Base32Decode("MZXW6"), (Bytes{'f', 'o', 'o'}));
  EXPECT_TRUE(GoogleAuth::Base32Decode("").empty());
  for (const char* bad : {"nhzwytyd5e4kdj4q", "MZXW6===", "MZXW 6", "MZXW0", "MZXW1", "MZXW8", "MZXW9"}) {
    try {
      GoogleAuth::Base32Decode(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const signin::Base32Error& e) {
      EXPECT_STREQ(e.what(), "Invalid Base32 character") << bad;
    }
  }
}

// Fault: the enrolment picture held "https://host/?label:mail#SECRET", which
// no authenticator application reads; it must hold the key URI they read.
TEST(OneTimeCodes, EnrolmentTextAndItsQrPicture) {
  const std::string url =
      TUniLoginForm1::BuildEnrolmentURL("ORVA  Pradel", "cumplimiento@demo.local", "NHZWYTYD5E4KDJ4Q");
  EXPECT_EQ(url,
            "otpauth://totp/ORVA%20%20Pradel:cumplimiento%40demo.local?secret=NHZWYTYD5E4KDJ4Q"
            "&issuer=ORVA%20%20Pradel");

  for (const std::string& text : {url, std::string("A")}) {
    SCOPED_TRACE(text);
    const raster::QrSymbol symbol = raster::encodeQr(text);
    const raster::RgbImage picture = raster::drawQr(symbol, 3, 4);
    EXPECT_EQ(picture.width(), 3 * (symbol.size + 8));
    EXPECT_EQ(picture.height(), 3 * (symbol.size + 8));
    EXPECT_EQ(picture.pixel(0, 0), raster::kWhite);            // quiet zone
    EXPECT_EQ(picture.pixel(12, 12), (raster::Rgb{0, 0, 0}));  // finder pattern's corner
    EXPECT_EQ(decodeQr(picture.encodePng()), text);
  }
  EXPECT_EQ(raster::encodeQr("A").size, 21);  // version 1: 87 x 87 pixels
}

// Two sessions that send the same code at the same moment must not both get
// in: the record's claim of a step is all-or-nothing.
TEST(OneTimeCodes, SimultaneousClaimsOfOneStepLetOneThrough) {
  TempDir dir;
  const signin::OneTimeCodeRecord record(dir.path());
  EXPECT_FALSE(record.enrolled("auditor", "NHZWYTYD5E4KDJ4Q"));
  std::atomic<int> granted{0};
  std::vector<std::thread> sessions;
  for (int i = 0; i < 6; ++i)
    sessions.emplace_back([&] { granted += record.claimStep("Auditor", "NHZWYTYD5E4KDJ4Q", 60'000'000) ? 1 : 0; });
  for (auto& t : sessions) t.join();
  EXPECT_EQ(granted, 1);
  EXPECT_TRUE(record.enrolled("AUDITOR", "NHZWYTYD5E4KDJ4Q"));
  EXPECT_FALSE(record.enrolled("auditor", "MZXW6YTBOI"));                     // another secret
  EXPECT_FALSE(record.claimStep("auditor", "NHZWYTYD5E4KDJ4Q", 59'999'999));  // an earlier step
  EXPECT_TRUE(record.claimStep("auditor", "NHZWYTYD5E4KDJ4Q", 60'000'001));
  EXPECT_TRUE(record.claimStep("auditor", "MZXW6YTBOI", 60'000'001));  // a new secret starts afresh
  EXPECT_TRUE(record.claimStep("otro", "MZXW6YTBOI", 60'000'001));     // each login has its own steps
}

// The login form with its clock in the test's hands.
class UiSecondStep : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    ui::UiApplication a = ui::SessionManager::instance().application();
    a.createLoginForm = [this](ui::Session& s) -> std::unique_ptr<ui::Form> {
      auto form = std::make_unique<TUniLoginForm1>(s, static_cast<session::TUniMainModule&>(*s.module()),
                                                   std::make_unique<ZeroRandom>());
      form->clock = [this] { return now; };
      return form;
    };
    ui::SessionManager::instance().setApplication(std::move(a));
    execMain("UPDATE Ca_Cliente SET Cli_MultiFactAutWEB = 'S' WHERE Cli_EsEmpresa = 'S'");
    demo = demo::deriveDemoSecrets(1);
    for (const auto& u : demo.users) users[u.login] = u;
  }

  Json firstStep(UiClient& c, const std::string& user) {
    c.open();
    return c.event("btnEntrar", "click", Json::object(),
                   {{"UniEdit1", "aaaaa"}, {"edtUsuario", user}, {"edtPasswd", users[user].password}});
  }
  Json secondStep(UiClient& c, const std::string& code) {
    return c.event("btnEntrarSegundo", "click", Json::object(), {{"edtAuthCode", code}});
  }
  std::string codeAt(std::int64_t time) {
    return sixDigits(GoogleAuth::CodeForCounter(GoogleAuth::Base32Decode(users["auditor"].secretKey), time / 30));
  }
  // The PNG bytes of an image update's data URL; "" when it carries none.
  static std::string pngOf(const Json& update) {
    const std::string prefix = "data:image/png;base64,";
    if (update.is_null() || !update["props"].contains("url")) return "";
    const std::string url = update["props"]["url"];
    return url.rfind(prefix, 0) == 0 ? crypto::base64Decode(url.substr(prefix.size())) : "";
  }
  static bool signedIn(const Json& ops) { return !UiClient::find(ops, "tree").is_null(); }

  std::int64_t now = 1'800'000'000;
  demo::DemoSecrets demo;
  std::map<std::string, demo::DemoUser> users;
};

TEST_F(UiSecondStep, CodeRulesLeadingZerosSpacesAndTheCurrentStepOnly) {
  // A step whose code starts with a zero.
  std::int64_t step = now / 30;
  while (codeAt(step * 30)[0] != '0') ++step;
  const std::string code = codeAt(step * 30);

  UiClient c;
  Json ops = firstStep(c, "auditor");
  EXPECT_EQ(UiClient::messages(ops), "");
  EXPECT_TRUE(UiClient::find(ops, "tree").is_null());  // the form stays for the code
  EXPECT_FALSE(pngOf(UiClient::find(ops, "update", c.idOf("QrCodeImg"))).empty()) << ops.dump();

  const std::string refused = "Código de autenticación inválido (segundo paso).\n";
  now = step * 30 + 29;
  for (const std::string& typed : {code.substr(1), code + " ", " " + code, std::string()})
    EXPECT_EQ(UiClient::messages(secondStep(c, typed)), refused) << "'" << typed << "'";
  now = step * 30 + 30 + 1;  // one second into the next step
  EXPECT_EQ(UiClient::messages(secondStep(c, code)), refused);
  ops = secondStep(c, codeAt(now));
  Json tree = UiClient::find(ops, "tree");
  ASSERT_FALSE(tree.is_null()) << ops.dump();
  EXPECT_EQ(tree["node"]["name"], "MainForm");
}

TEST_F(UiSecondStep, UserWithoutSecretIsToldAndEveryCodeRefused) {
  UiClient c;
  Json ops = firstStep(c, "admin");
  EXPECT_EQ(UiClient::messages(ops),
            "No es posible pasar el proceso de autentificación si no se asignado la llave secreta al usuario.\n");
  for (const std::string& typed : {std::string("000000"), codeAt(now), std::string()})
    EXPECT_EQ(UiClient::messages(secondStep(c, typed)), "Código de autenticación inválido (segundo paso).\n");
}

TEST_F(UiSecondStep, BadStoredSecretStopsTheSecondStep) {
  const std::string scrambled = demo::scramblePassword(demo.scrambleKey, "nhzwytyd5e4kdj4q");
  execMain("UPDATE Ca_Usuario SET Usu_SecretKey = '" + scrambled + "' WHERE Usu_Login = 'auditor'");
  UiClient c;
  firstStep(c, "auditor");
  Json ops = secondStep(c, "123456");
  EXPECT_EQ(UiClient::messages(ops), "Invalid Base32 character\n");
  EXPECT_TRUE(UiClient::find(ops, "tree").is_null());
}

// Regression: a failed first step for another user after the first step
// passed must not let the pending second step sign that other user in.
TEST_F(UiSecondStep, SecondStepSignsInTheUserWhoPassedTheFirst) {
  UiClient c;
  firstStep(c, "auditor");
  Json ops = c.event("btnEntrar", "click", Json::object(),
                     {{"UniEdit1", "aaaaa"}, {"edtUsuario", "aduanas"}, {"edtPasswd", "equivocada"}});
  EXPECT_EQ(UiClient::messages(ops), "Contraseña incorrecta.\n");
  ops = secondStep(c, codeAt(now));
  ASSERT_FALSE(UiClient::find(ops, "tree").is_null());
  // aduanas is watched; had the sign-in gone to aduanas, its line would be in the log.
  EXPECT_FALSE(std::filesystem::exists(folder / session::kActivityLogFileName));
}

// Fault (mended on purpose): the enrolment picture, which carries the shared
// secret, was shown after every password step, so a stolen password gave the
// secret too. It shows until the first valid code confirms the enrolment, and
// again only after an administrator's reset or for a new secret.
TEST_F(UiSecondStep, EnrolmentPictureShowsUntilTheFirstValidCodeThenNeverAgain) {
  const std::string secret = users["auditor"].secretKey;
  const auto& settings = config::DeploymentSettings::current();
  const std::string expectedUri =
      TUniLoginForm1::BuildEnrolmentURL(settings.enrolmentAccountLabel, settings.enrolmentAccountEmail, secret);
  ASSERT_EQ(expectedUri.rfind("otpauth://totp/", 0), 0u);

  // Until enrolment is confirmed, every first step shows the picture and the
  // secret as text.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    UiClient c;
    Json ops = firstStep(c, "auditor");
    EXPECT_EQ(decodeQr(pngOf(UiClient::find(ops, "update", c.idOf("QrCodeImg")))), expectedUri);
    Json text = UiClient::find(ops, "update", c.idOf("lblSecretKey"));
    ASSERT_FALSE(text.is_null()) << ops.dump();
    std::string shown = text["props"]["caption"];
    std::erase(shown, ' ');
    EXPECT_EQ(shown, secret);
    EXPECT_EQ(text["props"]["visible"], true);
    if (attempt == 2) {
      ASSERT_TRUE(signedIn(secondStep(c, codeAt(now))));
    }
  }

  // Enrolled: later sign-ins, from any session, never see the secret again.
  now += 30;
  UiClient after;
  Json ops = firstStep(after, "auditor");
  EXPECT_EQ(UiClient::messages(ops), "");
  EXPECT_EQ(ops.dump().find(secret), std::string::npos) << ops.dump();
  EXPECT_TRUE(pngOf(UiClient::find(ops, "update", after.idOf("QrCodeImg"))).empty());
  EXPECT_EQ(UiClient::find(ops, "update", after.idOf("QrCodeImg"))["props"]["visible"], false);
  EXPECT_TRUE(signedIn(secondStep(after, codeAt(now))));

  // The administrator's reset, and a new secret, bring the picture back.
  EXPECT_TRUE(signin::OneTimeCodeRecord(folder).reset("Auditor"));
  EXPECT_FALSE(signin::OneTimeCodeRecord(folder).reset("auditor"));  // nothing left to reset
  UiClient reset;
  ops = firstStep(reset, "auditor");
  EXPECT_FALSE(pngOf(UiClient::find(ops, "update", reset.idOf("QrCodeImg"))).empty());
  now += 30;
  ASSERT_TRUE(signedIn(secondStep(reset, codeAt(now))));
  execMain("UPDATE Ca_Usuario SET Usu_SecretKey = '" + demo::scramblePassword(demo.scrambleKey, "MZXW6YTBOI") +
           "' WHERE Usu_Login = 'auditor'");
  UiClient renewed;
  ops = firstStep(renewed, "auditor");
  EXPECT_EQ(
      decodeQr(pngOf(UiClient::find(ops, "update", renewed.idOf("QrCodeImg")))),
      TUniLoginForm1::BuildEnrolmentURL(settings.enrolmentAccountLabel, settings.enrolmentAccountEmail, "MZXW6YTBOI"));
}

// Fault: a code that was just used was accepted again, from another session
// and another address, within its 30-second step.
TEST_F(UiSecondStep, ACodeIsAcceptedOncePerStepAcrossSessions) {
  UiClient first;
  firstStep(first, "auditor");
  ASSERT_TRUE(signedIn(secondStep(first, codeAt(now))));

  UiClient other;
  other.remoteAddress = "192.0.2.77";
  firstStep(other, "auditor");
  EXPECT_EQ(UiClient::messages(secondStep(other, codeAt(now))), "Código de autenticación inválido (segundo paso).\n");
  // The next step's code is new, and it works once.
  now += 30;
  EXPECT_TRUE(signedIn(secondStep(other, codeAt(now))));
  UiClient third;
  firstStep(third, "auditor");
  EXPECT_FALSE(signedIn(secondStep(third, codeAt(now))));
}

// Fault: Enter in the code field ran the first step again (repainting the
// picture) instead of sending the code.
TEST_F(UiSecondStep, EnterInTheCodeFieldSendsTheCode) {
  UiClient c;
  // Before the first step passed, Enter in the code field does nothing.
  c.open();
  Json ops = c.event("edtAuthCode", "keypress", {{"key", 13}}, {{"edtAuthCode", codeAt(now)}});
  EXPECT_EQ(UiClient::messages(ops), "");
  EXPECT_FALSE(signedIn(ops));

  firstStep(c, "auditor");
  ops = c.event("edtAuthCode", "keypress", {{"key", 13}}, {{"edtAuthCode", codeAt(now)}});
  EXPECT_TRUE(signedIn(ops)) << ops.dump();
}

}  // namespace
}  // namespace orva::test
