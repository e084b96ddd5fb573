// The soft limit on password guessing: a new captcha every three wrong
// passwords, and a short, bounded wait per client address after repeated
// failures.
#include "signin/SignInThrottle.h"

#include <gtest/gtest.h>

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
  for (int i = 0; i < 6; ++i) t.recordFailure("192.0.2.1");
  EXPECT_EQ(t.secondsToWait("192.0.2.1"), 1);
  EXPECT_EQ(t.secondsToWait("192.0.2.2"), 0);
  now += 999ms;
  EXPECT_EQ(t.secondsToWait("192.0.2.1"), 1);  // rounded up: never "0 seconds"
  now += 1ms;
  EXPECT_EQ(t.secondsToWait("192.0.2.1"), 0);
  t.recordFailure("192.0.2.1");
  EXPECT_EQ(t.secondsToWait("192.0.2.1"), 2);
  // A quiet quarter of an hour starts the address again from zero.
  now += SignInThrottle::kForgetAfter;
  t.recordFailure("192.0.2.1");
  EXPECT_EQ(t.secondsToWait("192.0.2.1"), 0);
  // A sign-in forgets the address's failures.
  for (int i = 0; i < 8; ++i) t.recordFailure("192.0.2.1");
  EXPECT_GT(t.secondsToWait("192.0.2.1"), 0);
  t.recordSuccess("192.0.2.1");
  EXPECT_EQ(t.secondsToWait("192.0.2.1"), 0);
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
  Json attempt(UiClient& c, const std::string& captcha, const std::string& password) {
    return c.event("btnEntrar", "click", Json::object(),
                   {{"UniEdit1", captcha}, {"edtUsuario", "admin"}, {"edtPasswd", password}});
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

  // Six failures from this address: it waits a second, even with the right
  // password; another address does not.
  EXPECT_EQ(UiClient::messages(attempt(c, "bbbbbb", passwords["admin"])),
            "Demasiados intentos fallidos. Espere 1 segundo e intente de nuevo.\n");
  UiClient other;
  other.remoteAddress = "192.0.2.44";
  other.open();
  EXPECT_FALSE(UiClient::find(attempt(other, "bbbbbb", passwords["admin"]), "tree").is_null());
  now += 1s;
  EXPECT_FALSE(UiClient::find(attempt(c, "bbbbbb", passwords["admin"]), "tree").is_null());
  EXPECT_EQ(SignInThrottle::instance().secondsToWait("127.0.0.1"), 0);
}

}  // namespace
}  // namespace orva::test
