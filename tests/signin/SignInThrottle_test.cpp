// The soft limit on password guessing: a new captcha every three wrong
// passwords, and a short, bounded wait per client address after repeated
// failures.
#include "signin/SignInThrottle.h"

#include <gtest/gtest.h>

#include "demo/DemoData.h"
#include "shell/UiFixture.h"

namespace orva::test {
namespace {

using signin::SignInThrottle;
using namespace std::chrono_literals;

TEST(SigninThrottle, WaitGrowsIsBoundedAndIsForgotten) {
  struct Case {
    int failures;
    SignInThrottle::Clock::duration wait;
  } cases[] = {{0, 0s}, {5, 0s}, {6, 1s}, {7, 2s}, {8, 4s}, {9, 5s}, {1000, 5s}};
  for (const auto& c : cases) EXPECT_EQ(SignInThrottle::delayAfter(c.failures), c.wait) << c.failures;

  SignInThrottle t;
  SignInThrottle::Clock::time_point now{};
  t.setClock([&] { return now; });
  for (int i = 0; i < 6; ++i) t.recordFailure("192.0.2.1", "admin");
  EXPECT_EQ(t.secondsToWait("192.0.2.1", "otro"), 1);
  EXPECT_EQ(t.secondsToWait("192.0.2.2", "otro"), 0);
  now += 999ms;
  EXPECT_EQ(t.secondsToWait("192.0.2.1", "otro"), 1);  // rounded up: never "0 seconds"
  now += 1ms;
  EXPECT_EQ(t.secondsToWait("192.0.2.1", "otro"), 0);
  t.recordFailure("192.0.2.1", "admin");
  EXPECT_EQ(t.secondsToWait("192.0.2.1", "otro"), 2);
  // A quiet quarter of an hour starts the address again from zero.
  now += SignInThrottle::kForgetAfter;
  t.recordFailure("192.0.2.1", "admin");
  EXPECT_EQ(t.secondsToWait("192.0.2.1", "otro"), 0);
  // A sign-in of the login that failed forgets its failures.
  for (int i = 0; i < 8; ++i) t.recordFailure("192.0.2.1", "admin");
  EXPECT_GT(t.secondsToWait("192.0.2.1", "admin"), 0);
  t.recordSuccess("192.0.2.1", "ADMIN");
  EXPECT_EQ(t.secondsToWait("192.0.2.1", "admin"), 0);
}

// Fault: a user's own successful sign-in cleared the whole address, and the
// failures of one login were counted only per address, so twenty addresses
// each had their free guesses at one account.
TEST(SigninThrottle, FailuresCountPerLoginAndASuccessClearsOnlyItsOwn) {
  struct Step {
    const char* action;  // "fail", "ok" or "wait"
    const char* address;
    const char* login;
    int wait;  // for "wait": the seconds expected
  } steps[] = {
      // Five guesses at one login from five addresses are free...
      {"fail", "192.0.2.1", "auditor", 0},
      {"fail", "192.0.2.2", "auditor", 0},
      {"fail", "192.0.2.3", "auditor", 0},
      {"fail", "192.0.2.4", "auditor", 0},
      {"fail", "192.0.2.5", "auditor", 0},
      {"wait", "192.0.2.6", "auditor", 0},
      // ...the sixth makes the login wait, from every address and in any case,
      {"fail", "192.0.2.6", "AUDITOR", 0},
      {"wait", "198.51.100.9", "Auditor", 1},
      // while the addresses and the other logins are not slowed.
      {"wait", "192.0.2.6", "admin", 0},
      // The guesser's own sign-in from an address with failures at another
      // login clears only its own share.
      {"fail", "203.0.113.5", "admin", 0},
      {"fail", "203.0.113.5", "admin", 0},
      {"fail", "203.0.113.5", "aduanas", 0},
      {"fail", "203.0.113.5", "admin", 0},
      {"fail", "203.0.113.5", "admin", 0},
      {"fail", "203.0.113.5", "admin", 0},
      {"wait", "203.0.113.5", "aduanas", 1},
      {"ok", "203.0.113.5", "aduanas", 0},
      {"wait", "203.0.113.5", "otro", 0},  // five failures at admin stay: free, but counted
      {"fail", "203.0.113.5", "admin", 0},
      {"wait", "203.0.113.5", "otro", 1},
      // A sign-in of the guessed login clears it everywhere.
      {"ok", "203.0.113.5", "admin", 0},
      {"wait", "203.0.113.5", "otro", 0},
      {"ok", "192.0.2.9", "auditor", 0},
      {"wait", "198.51.100.9", "auditor", 0},
  };
  SignInThrottle t;
  SignInThrottle::Clock::time_point now{};
  t.setClock([&] { return now; });
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n << ": " << s.action << " " << s.address << " " << s.login);
    const std::string action = s.action;
    if (action == "fail") t.recordFailure(s.address, s.login);
    if (action == "ok") t.recordSuccess(s.address, s.login);
    if (action == "wait") {
      EXPECT_EQ(t.secondsToWait(s.address, s.login), s.wait);
    }
  }
}

struct SettableRandom : signin::CaptchaRandom {
  explicit SettableRandom(const int& value) : value(value) {}
  int random(int range) override { return value % range; }
  const int& value;
};

// The login form with a captcha word the test chooses and the throttle's
// clock in the test's hands.
class UiSignInLimits : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    ui::UiApplication a = ui::SessionManager::instance().application();
    a.createLoginForm = [this](ui::Session& s) -> std::unique_ptr<ui::Form> {
      return std::make_unique<signin::TUniLoginForm1>(s, static_cast<session::TUniMainModule&>(*s.module()),
                                                      std::make_unique<SettableRandom>(captchaValue));
    };
    ui::SessionManager::instance().setApplication(std::move(a));
    SignInThrottle::instance().setClock([this] { return now; });
  }
  void TearDown() override {
    SignInThrottle::instance().setClock(nullptr);
    SignInThrottle::instance().reset();
    UiFixture::TearDown();
  }
  Json attempt(UiClient& c, const std::string& captcha, const std::string& password,
               const std::string& login = "admin") {
    return c.event("btnEntrar", "click", Json::object(),
                   {{"UniEdit1", captcha}, {"edtUsuario", login}, {"edtPasswd", password}});
  }

  int captchaValue = 0;  // 0: the word "aaaaa"; 1: "bbbbbb"
  SignInThrottle::Clock::time_point now{};
};

// Fault (mended on purpose): one captcha answer allowed any number of
// password guesses at full speed.
TEST_F(UiSignInLimits, ThirdWrongPasswordAsksForANewCaptchaAndTheAddressWaits) {
  UiClient c;
  c.open();
  for (int i = 1; i <= 2; ++i) {
    Json ops = attempt(c, "aaaaa", "mala");
    EXPECT_EQ(UiClient::messages(ops), "Contraseña incorrecta.\n");
    EXPECT_TRUE(UiClient::find(ops, "toast").is_null());
  }
  captchaValue = 1;
  Json ops = attempt(c, "aaaaa", "mala");
  EXPECT_EQ(UiClient::messages(ops), "Contraseña incorrecta.\n");
  EXPECT_FALSE(UiClient::find(ops, "update", c.idOf("UniImage1")).is_null());
  EXPECT_EQ(UiClient::find(ops, "update", c.idOf("UniEdit1"))["props"]["text"], "");
  EXPECT_EQ(UiClient::find(ops, "toast")["html"], "Escriba el nuevo captcha.");
  // The old answer is spent; the new one works for three more passwords.
  EXPECT_EQ(UiClient::messages(attempt(c, "aaaaa", passwords["admin"])), "Captcha incorrecto, vuelve a intentar.\n");
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(UiClient::messages(attempt(c, "bbbbbb", "mala")), "Contraseña incorrecta.\n");

  // Six failures from this address at admin: the address waits a second, even
  // with the right password, and so does admin from any address; another
  // address signs in other users at once.
  const std::string waitOneSecond = "Demasiados intentos fallidos. Espere 1 segundo e intente de nuevo.\n";
  EXPECT_EQ(UiClient::messages(attempt(c, "bbbbbb", passwords["admin"])), waitOneSecond);
  UiClient other;
  other.remoteAddress = "192.0.2.44";
  other.open();
  EXPECT_EQ(UiClient::messages(attempt(other, "bbbbbb", passwords["admin"])), waitOneSecond);
  EXPECT_FALSE(UiClient::find(attempt(other, "bbbbbb", passwords["aduanas"], "aduanas"), "tree").is_null());
  now += 1s;
  EXPECT_FALSE(UiClient::find(attempt(c, "bbbbbb", passwords["admin"]), "tree").is_null());
  EXPECT_EQ(SignInThrottle::instance().secondsToWait("127.0.0.1", "otro"), 0);
}

// Fault: a guesser who signed in to an account of his own from the same
// address wiped the address's failures, and so guessed on at full speed.
TEST_F(UiSignInLimits, OwnSignInDoesNotClearGuessesAtAnotherLogin) {
  UiClient guesser;
  guesser.open();
  // With captchaValue 0 every new captcha is "aaaaa" again.
  for (int i = 1; i <= 6; ++i)
    EXPECT_EQ(UiClient::messages(attempt(guesser, "aaaaa", "mala")), "Contraseña incorrecta.\n");
  now += 1s;
  UiClient own;  // the same address
  ASSERT_FALSE(UiClient::find(signIn(own, "aduanas"), "tree").is_null());
  EXPECT_EQ(UiClient::messages(attempt(guesser, "aaaaa", "mala")), "Contraseña incorrecta.\n");
  EXPECT_EQ(UiClient::messages(attempt(guesser, "aaaaa", "mala")),
            "Demasiados intentos fallidos. Espere 2 segundos e intente de nuevo.\n");
}

// Fault: twenty addresses each had five free one-time-code checks for one
// login (100 checks in under a second).
TEST_F(UiSignInLimits, OneTimeCodeGuessesFromManyAddressesShareOneLimit) {
  execMain("UPDATE Ca_Cliente SET Cli_MultiFactAutWEB = 'S' WHERE Cli_EsEmpresa = 'S'");
  const std::string refused = "Código de autenticación inválido (segundo paso).\n";
  std::string password;  // DEMO-ACCESS.txt lists auditor twice: password, then secret
  for (const auto& u : demo::deriveDemoSecrets(1).users)
    if (u.login == "auditor") password = u.password;
  std::vector<std::unique_ptr<UiClient>> clients;
  for (int i = 1; i <= 7; ++i) {
    SCOPED_TRACE(i);
    auto c = std::make_unique<UiClient>();
    c->remoteAddress = "192.0.2." + std::to_string(100 + i);
    c->open();
    Json first = c->event("btnEntrar", "click", Json::object(),
                          {{"UniEdit1", "aaaaa"}, {"edtUsuario", "auditor"}, {"edtPasswd", password}});
    if (i <= 6) {
      EXPECT_EQ(UiClient::messages(first), "");
      EXPECT_EQ(UiClient::messages(c->event("btnEntrarSegundo", "click", Json::object(), {{"edtAuthCode", "12345"}})),
                refused);
    } else {
      // The seventh address, new to the server, waits with the login.
      EXPECT_EQ(UiClient::messages(first), "Demasiados intentos fallidos. Espere 1 segundo e intente de nuevo.\n");
    }
    clients.push_back(std::move(c));
  }
  // A code check of an address that already passed its first step waits too.
  EXPECT_EQ(
      UiClient::messages(clients[0]->event("btnEntrarSegundo", "click", Json::object(), {{"edtAuthCode", "12345"}})),
      "Demasiados intentos fallidos. Espere 1 segundo e intente de nuevo.\n");
}

}  // namespace
}  // namespace orva::test
