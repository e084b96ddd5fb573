// The login form: the first form of every browser session.
//
// Shows whose database this is, lets the user pick a theme, and signs the
// user in with a captcha, a user name and a password (first step) and, when
// the company requires it, a one-time code (second step). Closing with OK
// makes the framework open the main window. Guessing is slowed by a new
// captcha every third wrong password and by SignInThrottle's short wait per
// client address. Owned by its session; used by that session's requests only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "signin/Captcha.h"

namespace orva::session {
class TUniMainModule;
}

namespace orva::signin {

class TUniLoginForm1 : public ui::Form {
 public:
  // `module` is the session's module; `random` the captcha's random source
  // (a cryptographic one when null).
  TUniLoginForm1(ui::Session& session, session::TUniMainModule& module,
                 std::unique_ptr<CaptchaRandom> random = nullptr);

  // Handlers.
  void UniLoginFormCreate();
  void UniLoginFormShow();
  void btnEntrarClick();
  void btnEntrarSegundoClick();
  void edtPasswdKeyPress(char& key);
  // Enter in edtAuthCode: the second step.
  void edtAuthCodeKeyPress(char& key);
  void UniBitBtn1Click();
  void UniButton2Click();
  void cbThemesChange();

  // The 16 theme names, in the combo's order.
  static const std::vector<std::string>& themeNames();
  // The session colour (0x00BBGGRR) of a theme.
  static std::uint32_t themeColor(const std::string& theme);
  // The script that stores a cookie in the browser for `days` days.
  static std::string cookieScript(const std::string& name, const std::string& value, int days);
  // The module file's version as "major.minor.release.build", or
  // "Versión no disponible".
  static std::string GetModuleVersion();

  // Second step. The expected one-time code of `secret` (Base32 text) for the
  // step of `stepSeconds` that holds the clock's current second; empty when
  // the secret gives no key bytes. Throws Base32Error for a bad secret.
  std::optional<int> CalculateTOTP(const std::string& secret, int stepSeconds) const;
  // The same for the second `t` since 1970-01-01 00:00:00 UTC.
  std::optional<int> CalculateTOTP(const std::string& secret, int stepSeconds, std::int64_t t) const;
  // The enrolment text that authenticator applications read (the key URI
  // format): "otpauth://totp/" + issuer + ":" + account + "?secret=" + secret
  // + "&issuer=" + issuer, issuer and account percent-encoded. The
  // deployment's enrolment settings give the issuer (the account label) and
  // the account (the e-mail).
  static std::string BuildEnrolmentURL(const std::string& issuer, const std::string& account,
                                       const std::string& secret);
  std::string BuildEnrolmentURL(const std::string& secret) const;
  // Paints the QR symbol of `text` into `image`: level L, smallest version,
  // 4-module quiet zone, 3 pixels per module. Throws RasterError.
  void PaintQRCode(const std::string& text, ui::Image& image);
  // Seconds since 1970-01-01 00:00:00 UTC; the system clock unless replaced (tests).
  std::function<std::int64_t()> clock;

  // Controls.
  ui::Panel* UniPanel2;
  ui::Panel* UniPanel4;
  ui::Image* imgLogin;
  ui::Label* LblEmpresa;
  ui::Label* LblRFC;
  ui::Label* LblIMMEX;
  ui::Image* UniImage1;
  ui::Button* UniBitBtn1;
  ui::Edit* UniEdit1;
  ui::Edit* edtUsuario;
  ui::Edit* edtPasswd;
  ui::ComboBox* cbThemes;
  ui::Button* btnEntrar;
  ui::Button* UniButton2;
  ui::Image* QrCodeImg;
  ui::Edit* edtAuthCode;
  ui::Button* btnEntrarSegundo;
  ui::Label* lblSecretKeyCaption;  // "Clave para escribir a mano:", while enrolling
  ui::Label* lblSecretKey;         // the secret in groups of four, while enrolling

  // Form state.
  std::string palabra;
  std::string SecretKey;
  bool MultiFactAutWEB = false;

 private:
  void GenerateCaptcha();
  void CompleteSignIn();
  void SetCookie(const std::string& name, const std::string& value, int days);
  std::string GetCookie(const std::string& name) const;
  void ShowSecondStep();
  void LoadSecretKey();
  void ShowEnrolmentQR();
  void SendLoginNotice(const std::string& login);
  void applyThemeCookie();
  // Shows the wait and returns true when the client's address or `login`
  // has failed too often lately (SignInThrottle).
  bool refusedForTooManyFailures(const std::string& login);
  // Shows or hides (and empties) the enrolment picture and secret text.
  void showEnrolment(bool visible);

  // Wrong passwords that one captcha answer allows before a new captcha.
  static constexpr int kWrongPasswordsPerCaptcha = 3;

  session::TUniMainModule& module_;
  std::unique_ptr<CaptchaRandom> random_;
  // The user list's row of the user who passed the first step: the second
  // step signs in that user, whatever a later failed first step located.
  std::int64_t secondStepUser_ = -1;
  // That user's Usu_Login.
  std::string secondStepLogin_;
  // Wrong passwords since the captcha was last drawn.
  int wrongPasswords_ = 0;
};

}  // namespace orva::signin
