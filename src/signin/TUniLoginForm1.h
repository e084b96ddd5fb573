// The login form: the first form of every browser session.
//
// Shows whose database this is, lets the user pick a theme, and signs the
// user in with a captcha, a user name and a password (first step) and, when
// the company requires it, a one-time code (second step). Closing with OK
// makes the framework open the main window. Owned by its session; used by
// that session's requests only.
#pragma once

#include <memory>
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
  TUniLoginForm1(ui::Session& session, session::TUniMainModule& module, std::unique_ptr<CaptchaRandom> random = nullptr);

  // Handlers.
  void UniLoginFormCreate();
  void UniLoginFormShow();
  void btnEntrarClick();
  void btnEntrarSegundoClick();
  void edtPasswdKeyPress(char& key);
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
  void applyThemeCookie();

  session::TUniMainModule& module_;
  std::unique_ptr<CaptchaRandom> random_;
};

}  // namespace orva::signin
