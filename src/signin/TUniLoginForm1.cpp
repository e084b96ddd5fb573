/*
 * Drives the web sign-in: a captcha, the login and password checked against the session's user
 * query, and, when the company row asks for it, a second step with a time-based one-time code. The
 * constructor builds the controls and applies the theme cookie; showing the form loads the company
 * labels, checks the desktop database version and decides whether the second step is used. The
 * password button either calls CompleteSignIn directly or unlocks the code button, which checks
 * the code, claims its step in OneTimeCodeRecord and then completes the sign-in. Each failed
 * password, unknown user or wrong code is counted by SignInThrottle, which both buttons consult
 * first.
 */
#include "signin/TUniLoginForm1.h"

#include <cstdio>
#include <ctime>

#include "platform/base/Calendar.h"
#include "platform/base/Text.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/raster/Raster.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/Session.h"
#include "server/TUniServerModule.h"
#include "session/ModuleFiles.h"
#include "session/TUniMainModule.h"
#include "signin/GoogleAuth.h"
#include "signin/LoginNoticeMail.h"
#include "signin/OneTimeCodeRecord.h"
#include "signin/SignInThrottle.h"

namespace orva::signin {
namespace {

// Read at creation and again after sign-in to pick the theme; written for a year whenever the user
// picks another theme.
constexpr const char* kThemeCookie = "SelectedTheme";

// 0x00BBGGRR from "#RRGGBB" components.
constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b) {
  // Red goes in the low byte: rgb(0xF3, 0xFB, 0xFE) is 0x00FEFBF3.
  return r | (g << 8) | (b << 16);
}

std::string fieldText(db::Query& query, const char* field) {
  db::Field* f = query.findField(field);
  // A field the query lacks gives empty text, so the labels still show.
  return f ? f->asString() : std::string();
}

// The secret in groups of four characters, easier to copy by hand.
std::string groupedSecret(const std::string& secret) {
  std::string out;
  for (size_t i = 0; i < secret.size(); ++i) {
    // Ten characters come out as groups of four, four and two with a space between them; no space
    // is added at the start or the end.
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    out.push_back(secret[i]);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& TUniLoginForm1::themeNames() {
  // The order of this list is the order of the theme list in the form.
  static const std::vector<std::string> names = {"Blue",
                                                 "Crisp",
                                                 "Neptune",
                                                 "Classic",
                                                 "uni_emerald",
                                                 "uni_aqua",
                                                 "uni_mac_neptune",
                                                 "uni_mac_yosemite",
                                                 "uni_sencha_classic",
                                                 "uni_kde",
                                                 "uni_win8",
                                                 "uni_win7",
                                                 "uni_windows11",
                                                 "uni_ubuntu",
                                                 "uni_lavender",
                                                 "uni_win11_polar_light"};
  return names;
}

std::uint32_t TUniLoginForm1::themeColor(const std::string& theme) {
  if (theme == "Crisp") return rgb(0xF3, 0xFB, 0xFE);
  if (theme == "uni_ubuntu") return rgb(0xF5, 0xF5, 0xF5);
  if (theme == "Classic" || theme == "Blue") return rgb(0xE3, 0xEE, 0xFC);
  if (theme == "uni_lavender") return rgb(0xEE, 0xE5, 0xF9);
  if (theme == "uni_mac_neptune" || theme == "uni_win8" || theme == "uni_win7") return rgb(0xEB, 0xEB, 0xEB);
  if (theme == "uni_mac_yosemite") return rgb(0xE5, 0xE3, 0xE5);
  if (theme == "uni_kde") return rgb(0xE6, 0xDF, 0xDD);
  // Names not tested above, such as Neptune or uni_emerald, get the same colour as Crisp.
  return rgb(0xF3, 0xFB, 0xFE);
}

std::string TUniLoginForm1::cookieScript(const std::string& name, const std::string& value, int days) {
  // The lifetime is computed in 64 bits: 365 days give a max-age of 31536000 seconds. The name and
  // the value go into the script unchanged.
  return "document.cookie = \"" + name + "=" + value + ";path=/;max-age=" + std::to_string(days * 86400LL) + "\";";
}

std::string TUniLoginForm1::GetModuleVersion() {
  return session::moduleVersion();
}

TUniLoginForm1::TUniLoginForm1(ui::Session& session, session::TUniMainModule& module,
                               std::unique_ptr<CaptchaRandom> random)
    : ui::Form(session, "UniLoginForm1"), module_(module), random_(std::move(random)) {
  // A null source is replaced here, so random_ is never null when GenerateCaptcha uses it.
  if (!random_) random_ = std::make_unique<SecureCaptchaRandom>();
  // Unix seconds; btnEntrarSegundoClick reads it once for each code check.
  clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  setCaption("Login");
  // A width of 605 shows only the left column; UniLoginFormShow widens the form to 805 when the
  // second step is on, which brings the column at x 620 into view.
  setBounds(0, 0, 605, 430);
  setClosable(false);

  UniPanel2 = add<ui::Panel>("UniPanel2");
  UniPanel2->setAlign(ui::Align::Top);
  UniPanel2->setHeight(41);
  UniPanel2->setCaption("Módulo C - ORVA 24");
  UniPanel2->setFont(true, 20, "#FFFFFF");
  // The band's teal is deep enough for its white title to read (4.7 : 1; the
  // lighter #81C9D1 gave 1.9 : 1).
  UniPanel2->setProp("color", "#2A7F8B");

  UniPanel4 = add<ui::Panel>("UniPanel4");
  UniPanel4->setAlign(ui::Align::Client);

  imgLogin = UniPanel4->add<ui::Image>("imgLogin");
  imgLogin->setBounds(14, 24, 160, 160);
  imgLogin->setStretch(true);

  LblEmpresa = UniPanel4->add<ui::Label>("LblEmpresa");
  LblEmpresa->setBounds(190, 14, 400, 18);
  LblEmpresa->setFont(true);
  LblRFC = UniPanel4->add<ui::Label>("LblRFC");
  LblRFC->setBounds(190, 34, 200, 18);
  LblRFC->setFont(true);
  LblIMMEX = UniPanel4->add<ui::Label>("LblIMMEX");
  LblIMMEX->setBounds(190, 54, 200, 18);
  LblIMMEX->setFont(true);

  UniImage1 = UniPanel4->add<ui::Image>("UniImage1");
  UniImage1->setBounds(190, 80, 161, 47);
  ui::setAccessibleName(*UniImage1, "Imagen del captcha");
  UniImage1->setStretch(false);  // the word sits in the picture's top-left 161 x 47 at full size
  UniBitBtn1 = UniPanel4->add<ui::Button>("UniBitBtn1");
  UniBitBtn1->setBounds(360, 90, 28, 28);
  UniBitBtn1->setGlyph(session::builtinFileUrl(session::kRefreshGlyphFile));
  UniBitBtn1->setTabStop(false);
  UniBitBtn1->setHint("Nuevo captcha");
  ui::setAccessibleName(*UniBitBtn1, "Nuevo captcha");

  UniEdit1 = UniPanel4->add<ui::Edit>("UniEdit1");
  UniEdit1->setBounds(190, 140, 380, 24);
  UniEdit1->setFieldLabel("Captcha:", 90);
  edtUsuario = UniPanel4->add<ui::Edit>("edtUsuario");
  edtUsuario->setBounds(190, 172, 380, 24);
  edtUsuario->setFieldLabel("Usuario:", 90);
  edtPasswd = UniPanel4->add<ui::Edit>("edtPasswd");
  edtPasswd->setBounds(190, 204, 380, 24);
  edtPasswd->setFieldLabel("Contraseña:", 90);
  edtPasswd->setPassword(true);
  cbThemes = UniPanel4->add<ui::ComboBox>("cbThemes");
  cbThemes->setBounds(190, 236, 380, 24);
  cbThemes->setFieldLabel("Tema:", 90);
  cbThemes->setTabStop(false);

  btnEntrar = UniPanel4->add<ui::Button>("btnEntrar");
  btnEntrar->setBounds(280, 284, 180, 32);
  btnEntrar->setCaption("Entrar");
  UniButton2 = UniPanel4->add<ui::Button>("UniButton2");
  UniButton2->setBounds(470, 284, 100, 32);
  UniButton2->setCaption("Salir");

  // The second-step column starts at x 620, past the one-step width, and its controls are also
  // hidden or shown together with the second step.
  QrCodeImg = UniPanel4->add<ui::Image>("QrCodeImg");
  QrCodeImg->setBounds(620, 24, 162, 143);
  QrCodeImg->setCenter(true);
  ui::setAccessibleName(*QrCodeImg, "Código QR para registrar la cuenta en la aplicación de autenticación");
  edtAuthCode = UniPanel4->add<ui::Edit>("edtAuthCode");
  edtAuthCode->setBounds(620, 180, 162, 24);
  edtAuthCode->setEmptyText("Código de 6 dígitos");
  ui::setAccessibleName(*edtAuthCode, "Código de autenticación (segundo paso)");
  edtAuthCode->setTabStop(false);
  btnEntrarSegundo = UniPanel4->add<ui::Button>("btnEntrarSegundo");
  btnEntrarSegundo->setBounds(620, 214, 162, 32);
  btnEntrarSegundo->setCaption("Entrar (Segundo Paso)");
  // Stays disabled until a password passes with the second step on; the Enter handling of the code
  // field depends on this as well.
  btnEntrarSegundo->setEnabled(false);
  // The secret as text beside the picture, while the user enrols, for
  // authenticators that cannot read the picture.
  lblSecretKeyCaption = UniPanel4->add<ui::Label>("lblSecretKeyCaption");
  lblSecretKeyCaption->setBounds(604, 254, 190, 18);
  lblSecretKeyCaption->setCaption("Clave para escribir a mano:");
  lblSecretKeyCaption->setVisible(false);
  lblSecretKey = UniPanel4->add<ui::Label>("lblSecretKey");
  lblSecretKey->setBounds(604, 274, 190, 18);
  lblSecretKey->setFont(true);
  lblSecretKey->setVisible(false);

  btnEntrar->OnClick = [this] { btnEntrarClick(); };
  btnEntrarSegundo->OnClick = [this] { btnEntrarSegundoClick(); };
  edtPasswd->OnKeyPress = [this](char& key) { edtPasswdKeyPress(key); };
  edtAuthCode->OnKeyPress = [this](char& key) { edtAuthCodeKeyPress(key); };
  UniBitBtn1->OnClick = [this] { UniBitBtn1Click(); };
  UniButton2->OnClick = [this] { UniButton2Click(); };
  cbThemes->OnChange = [this] { cbThemesChange(); };
  OnShow = [this] { UniLoginFormShow(); };

  // Runs last because it uses imgLogin, cbThemes and UniPanel4, which are made above.
  UniLoginFormCreate();
}

std::string TUniLoginForm1::GetCookie(const std::string& name) const {
  return session().cookie(name);
}

void TUniLoginForm1::SetCookie(const std::string& name, const std::string& value, int days) {
  session().addScript(cookieScript(name, value, days));
}

void TUniLoginForm1::applyThemeCookie() {
  server::TUniServerModule* server = server::UniServerModule();
  // An empty cookie leaves the list selection alone and sets the server theme to Crisp; without a
  // server module, only the list selection changes.
  std::string theme = GetCookie(kThemeCookie);
  if (!theme.empty()) cbThemes->selectText(theme);
  if (server) server->SetCurrentTheme(theme.empty() ? "Crisp" : theme);
}

void TUniLoginForm1::UniLoginFormCreate() {
  imgLogin->setUrl(session::builtinFileUrl(session::kLoginPictureFile));
  cbThemes->setItems(themeNames());
  applyThemeCookie();
  server::TUniServerModule* server = server::UniServerModule();
  // Reads the theme back from the server, so the colour follows what applyThemeCookie has just
  // set; with no server, Crisp's colour is used.
  module_.Color = themeColor(server ? server->CurrentTheme() : "Crisp");
  UniPanel4->setColor(module_.Color);
}

void TUniLoginForm1::UniLoginFormShow() {
  if (!module_.aCnnITMain.connected()) {
    session().showMessage(
        "No fue posible establecer conexión con la base de datos configurada. Verifique los datos de conexión.");
    // Returns before the company labels are filled, before the captcha is made and before the
    // version check.
    return;
  }
  // Disabled first and enabled only when the database version below is accepted, so a refused
  // version leaves both the button and the Enter key inactive.
  btnEntrar->setEnabled(false);
  db::Query& empresa = module_.qryCa_Empresa;
  const bool empresaOpen = empresa.active();
  LblEmpresa->setCaption(empresaOpen ? fieldText(empresa, "Cli_Razon") : std::string());
  LblRFC->setCaption("RFC: " + (empresaOpen ? fieldText(empresa, "RFC") : std::string()));
  LblIMMEX->setCaption("IMMEX: " + (empresaOpen ? fieldText(empresa, "IMMEX") : std::string()));
  GenerateCaptcha();
  UniEdit1->setFocus();
  setCaption("Login, Versión: " + GetModuleVersion());
  // Cleared before the company check, so a form whose company query is closed stays at one step.
  MultiFactAutWEB = false;
  if (!empresaOpen) {
    session().showMessage(
        "No fue posible cargar la información de la empresa, verifique que la base de datos se encuentre en la "
        "versión correcta.");
    return;
  }
  db::Field& inicio = empresa.fieldByName("Cli_FechaIniApartadoC");
  // In both branches only the date part is kept, and the time of day is dropped.
  if (inicio.isNull()) {
    db::DateTime today = db::DateTime::now();
    // The same day 60 months back, or the month's last day when it has fewer days.
    const calendar::Ymd start = calendar::addMonths({today.year, today.month, today.day}, -60);
    module_.FechaIniApartadoC = db::DateTime::fromDate(start.year, start.month, start.day);
  } else {
    db::DateTime d = inicio.asDateTime();
    module_.FechaIniApartadoC = db::DateTime::fromDate(d.year, d.month, d.day);
  }

  module_.qryVersionApartadoA.close();
  module_.qryVersionApartadoA.open();
  // When there is no version row, the version text is empty, which matches no allowed value, so
  // the sign-in is refused.
  const std::string version = module_.qryVersionApartadoA.eof()
                                  ? std::string()
                                  : module_.qryVersionApartadoA.fieldByName("Ve_VersionBD").asString();
  static const char* const allowed[] = {"100017", "100017.1", "100017.2", "100017.3", "100017.4", "100017.5",
                                        "100018", "100018.1", "100018.2", "100018.3", "100018.4", "100018.5"};
  bool versionOk = false;
  // An exact text comparison against the twelve listed values.
  for (const char* v : allowed) versionOk = versionOk || version == v;
  // The version read from the database is escaped before it goes into the message.
  if (!versionOk)
    session().showMessage(
        "El acceso a este módulo NO ESTÁ PERMITIDO si la versión del apartado A (sistema Desktop - Versión actual:" +
        ui::htmlEscape(version) + ") no corresponde a la versión 10.0.0.17. o mayor.");
  else
    btnEntrar->setEnabled(true);

  // Only the exact text S turns the second step on; a missing field gives empty text, which means
  // one step.
  const bool twoSteps = fieldText(empresa, "Cli_MultiFactAutWEB") == "S";
  MultiFactAutWEB = twoSteps;
  // Widens the form for the QR column; the secret labels stay hidden until ShowEnrolmentQR decides
  // whether the user still has to enrol.
  setWidth(twoSteps ? 805 : 605);
  btnEntrar->setCaption(twoSteps ? "Entrar (Primer Paso)" : "Entrar");
  QrCodeImg->setVisible(twoSteps);
  edtAuthCode->setVisible(twoSteps);
  btnEntrarSegundo->setVisible(twoSteps);
}

bool TUniLoginForm1::refusedForTooManyFailures(const std::string& login) {
  // The wait is checked both for the client's address and for the login as typed.
  const int wait = SignInThrottle::instance().secondsToWait(session().clientAddress(), login);
  if (wait <= 0) return false;
  session().showMessage("Demasiados intentos fallidos. Espere " + std::to_string(wait) +
                        (wait == 1 ? " segundo" : " segundos") + " e intente de nuevo.");
  return true;
}

void TUniLoginForm1::GenerateCaptcha() {
  Captcha captcha = signin::GenerateCaptcha(*random_);
  palabra = captcha.word;
  // The wrong-password count belongs to the captcha: each new captcha starts it at zero, whether
  // it comes from the refresh button, from showing the form or from too many wrong passwords.
  wrongPasswords_ = 0;
  UniImage1->setPng(captcha.png);
#ifdef WITH_TEST_HOOKS
  // Only in test builds: stores the word so that automated tests can answer the captcha.
  session().testValues["captcha"] = palabra;
#endif
}

void TUniLoginForm1::UniBitBtn1Click() {
  GenerateCaptcha();
}

void TUniLoginForm1::btnEntrarClick() {
  if (UniEdit1->text().empty()) {
    session().showMessage("En necesario capturar el captcha antes de intentar ingresar.");
    return;
  }
  // Captcha mistakes return before the throttle is consulted and are not counted as failures.
  if (!captchaAnswerMatches(UniEdit1->text(), palabra)) {
    session().showMessage("Captcha incorrecto, vuelve a intentar.");
    return;
  }
  if (!module_.qryCa_Empresa.active()) {
    session().showMessage("No fue posible leer la información del catálogo del contribuyente");
    return;
  }
  const std::string typedLogin = edtUsuario->text();
  // Checked before the user lookup, so a client that must wait gets the same answer for known and
  // unknown logins.
  if (refusedForTooManyFailures(typedLogin)) return;
  db::Query& users = module_.qryCa_UsuarioLogin;
  if (!users.active()) users.open();
  // locate leaves the found row current; each later read of qryCa_UsuarioLogin, both here and in
  // the second step, uses that row.
  if (!users.locate("Usu_Login", db::Value(typedLogin))) {
    SignInThrottle::instance().recordFailure(session().clientAddress(), typedLogin);
    session().showMessage("El usuario no existe o no esta activo en la base de datos de ORVA-Pradel 24");
    return;
  }
  const std::string stored = users.fieldByName("Usu_Password").asString();
  const std::string& key = config::DeploymentSettings::current().scrambleKey;
  // The stored form holds one 8-bit character per code, in the desktop
  // application's code page; the browser sends UTF-8.
  const std::string plain = text::windows1252ToUtf8(session::TUniMainModule::fStrXorSpecialDecode(key, stored));
  // The comparison is exact: case and spaces count.
  if (plain != edtPasswd->text()) {
    SignInThrottle::instance().recordFailure(session().clientAddress(), typedLogin);
    session().showMessage("Contraseña incorrecta.");
    // The password field is emptied after each wrong password, while the captcha answer stays
    // until a new captcha is asked for.
    edtPasswd->setText("");
    // One captcha answer is good for a few passwords only: every third wrong
    // one asks for a new captcha, so guessing needs a person (or an OCR) again.
    if (++wrongPasswords_ >= kWrongPasswordsPerCaptcha) {
      GenerateCaptcha();
      UniEdit1->setText("");
      UniEdit1->setFocus();
      session().toast("Escriba el nuevo captcha.");
    }
    return;
  }
  // With the second step on, a correct password only unlocks the code button; it never completes
  // the sign-in by itself.
  if (MultiFactAutWEB) {
    ShowSecondStep();
    return;
  }
  CompleteSignIn();
}

void TUniLoginForm1::ShowSecondStep() {
  btnEntrarSegundo->setEnabled(true);
  // The row is remembered by its number and restored before CompleteSignIn, which reads the user's
  // fields from the current row.
  secondStepUser_ = module_.qryCa_UsuarioLogin.recNo();
  // From here on, the throttle and the code record use the stored login rather than the typed one.
  secondStepLogin_ = module_.qryCa_UsuarioLogin.fieldByName("Usu_Login").asString();
  LoadSecretKey();
  ShowEnrolmentQR();
}

void TUniLoginForm1::LoadSecretKey() {
  db::Field* stored = module_.qryCa_UsuarioLogin.findField("Usu_SecretKey");
  // A missing field, a null value or empty text each leave SecretKey empty; the enrolment then
  // shows its message, and every code is refused because an empty secret decodes to no key.
  if (!stored || stored->isNull() || stored->asString().empty()) {
    SecretKey.clear();
    return;
  }
  SecretKey = session::TUniMainModule::fStrXorSpecialDecode(config::DeploymentSettings::current().scrambleKey,
                                                            stored->asString());
}

void TUniLoginForm1::ShowEnrolmentQR() {
  LoadSecretKey();
  showEnrolment(false);
  // With no secret, the QR area stays hidden and empty, as set by the showEnrolment call above.
  if (SecretKey.empty()) {
    session().showMessage(
        "No es posible pasar el proceso de autentificación si no se asignado la llave secreta al usuario.");
    return;
  }
  // The picture and the text carry the secret itself: they are shown only
  // until the user's first valid code confirms the enrolment, so that a
  // stolen password never reveals the secret of an enrolled user. A record
  // that cannot be read raises, and nothing is shown.
  if (OneTimeCodeRecord::ofModule().enrolled(secondStepLogin_, SecretKey)) return;
  // The same secret shown as text in groups of four, for typing into the authenticator by hand.
  lblSecretKey->setCaption(groupedSecret(SecretKey));
  showEnrolment(true);
  try {
    // The picture holds an otpauth URL built from the deployment's account label and e-mail.
    PaintQRCode(BuildEnrolmentURL(SecretKey), *QrCodeImg);
  } catch (const std::exception&) {
    // The picture stays empty; the secret beside it can still be typed into
    // the authenticator, so the form stays usable.
  }
}

void TUniLoginForm1::showEnrolment(bool visible) {
  if (!visible) {
    // Hiding also clears the picture and the secret text, so no copy of the secret stays in the
    // page after enrolment or sign-in.
    QrCodeImg->setUrl("");
    lblSecretKey->setCaption("");
  }
  QrCodeImg->setVisible(visible);
  lblSecretKeyCaption->setVisible(visible);
  lblSecretKey->setVisible(visible);
}

std::optional<int> TUniLoginForm1::CalculateTOTP(const std::string& secret, int stepSeconds) const {
  // Gives the same code for the time of the form's clock.
  return CalculateTOTP(secret, stepSeconds, clock());
}

std::optional<int> TUniLoginForm1::CalculateTOTP(const std::string& secret, int stepSeconds, std::int64_t t) const {
  const Bytes key = GoogleAuth::Base32Decode(secret);
  // An empty key gives no code, while a secret with a character outside upper-case Base32 makes
  // the decode throw Base32Error. With 30-second steps, t 59 uses counter 1 and t 60 uses counter
  // 2.
  if (key.empty()) return std::nullopt;
  return GoogleAuth::CodeForCounter(key, static_cast<std::uint64_t>(t / stepSeconds));
}

std::string TUniLoginForm1::BuildEnrolmentURL(const std::string& issuer, const std::string& account,
                                              const std::string& secret) {
  const std::string i = text::percentEncode(issuer);
  // The issuer is encoded once and used both as the prefix of the label and as the issuer
  // parameter; the secret goes in as it stands.
  return "otpauth://totp/" + i + ":" + text::percentEncode(account) + "?secret=" + secret + "&issuer=" + i;
}

std::string TUniLoginForm1::BuildEnrolmentURL(const std::string& secret) const {
  const auto& d = config::DeploymentSettings::current();
  return BuildEnrolmentURL(d.enrolmentAccountLabel, d.enrolmentAccountEmail, secret);
}

void TUniLoginForm1::PaintQRCode(const std::string& text, ui::Image& image) {
  // Each QR module is drawn 3 pixels wide, with a quiet border of 4 modules on each side.
  constexpr int kPixelsPerModule = 3, kQuietModules = 4;
  image.setPng(raster::drawQr(raster::encodeQr(text), kPixelsPerModule, kQuietModules).encodePng());
}

void TUniLoginForm1::btnEntrarSegundoClick() {
  // Throttled by the login that passed the first step, which is also the login whose failures are
  // counted below.
  if (refusedForTooManyFailures(secondStepLogin_)) return;
  constexpr int kStepSeconds = 30;
  // The step is read once, so the code checked and the step claimed agree.
  const std::int64_t now = clock();
  const std::optional<int> expected = CalculateTOTP(SecretKey, kStepSeconds, now);
  char code[16] = "";
  // The format %.6d pads to six digits, so 1234 gives 001234. With no code, the text stays empty
  // and the check below fails.
  if (expected) std::snprintf(code, sizeof code, "%.6d", *expected);
  // The checks run in order: no code, empty text, a different text, and then the claim. claimStep
  // runs only for a matching code, so a wrong code never marks a step as used.
  const std::string typed = edtAuthCode->text();
  // Exact text: no trimming, the leading zeros count. A code already used by
  // this login in its step is refused too, whichever session used it.
  if (!expected || typed.empty() || typed != code ||
      !OneTimeCodeRecord::ofModule().claimStep(secondStepLogin_, SecretKey, now / kStepSeconds)) {
    // A code that was already used counts as a failure, just as a wrong one does.
    SignInThrottle::instance().recordFailure(session().clientAddress(), secondStepLogin_);
    session().showMessage("Código de autenticación inválido (segundo paso).");
    return;
  }
  // Restores the row that the first step found before CompleteSignIn reads it.
  module_.qryCa_UsuarioLogin.setRecNo(secondStepUser_);
  showEnrolment(false);
  CompleteSignIn();
}

void TUniLoginForm1::CompleteSignIn() {
  db::Query& users = module_.qryCa_UsuarioLogin;
  // Clears the failures of the stored login; the throttle compares logins without regard to case,
  // so failures counted under a typed spelling that differs only in case are cleared too.
  SignInThrottle::instance().recordSuccess(session().clientAddress(), users.fieldByName("Usu_Login").asString());
  // The form closes with Ok before the notice is sent, so the user is signed in even when the
  // company has no mail address.
  close(ui::ModalResult::Ok);
  if (users.fieldByName("Usu_AvisoEntradaWEB").asString() == "S") {
    const std::string login = users.fieldByName("Usu_Login").asString();
    module_.WriteToLog("El usuario de " + login + " ha iniciado sesión en la aplicación web.");
    SendLoginNotice(login);
    // These session fields are set only for users whose notice flag is S; other sign-ins leave
    // them unchanged.
    module_.FAvisoEntradaWEB = true;
    module_.FUsuarioLogin = login;
    module_.FSessionStart = db::DateTime::now();
  }
  // Applies the theme cookie again, so the server's theme matches the cookie for the signed-in
  // session.
  applyThemeCookie();
}

void TUniLoginForm1::SendLoginNotice(const std::string& login) {
  sendLoginNotice(module_, login);
}

void TUniLoginForm1::cbThemesChange() {
  server::TUniServerModule* server = server::UniServerModule();
  // An index below zero, meaning no listed item is selected, changes nothing.
  if (cbThemes->itemIndex() < 0) return;  // only the listed themes
  const std::string theme = cbThemes->text();
  if (server) server->SetCurrentTheme(theme);
  // The cookie lasts 365 days, and applyThemeCookie reads it the next time the form is created.
  SetCookie(kThemeCookie, theme, 365);
  session().showMessage("El tema se aplicará en el próximo reinicio de la aplicación.");
}

void TUniLoginForm1::edtPasswdKeyPress(char& key) {
  // 13 is the carriage return sent by Enter; setting key to 0 keeps that character out of the
  // field.
  if (key != 13) return;
  key = 0;
  // Enter does what a click would: nothing while the button is disabled.
  if (btnEntrar->enabled()) btnEntrar->click();
}

void TUniLoginForm1::edtAuthCodeKeyPress(char& key) {
  if (key != 13) return;
  key = 0;
  // Enter in the code field sends the code (the second step), never the
  // password again; nothing before the first step has passed.
  if (btnEntrarSegundo->enabled()) btnEntrarSegundo->click();
}

void TUniLoginForm1::UniButton2Click() {
  // Cancel closes the form without signing in and does not touch the throttle.
  close(ui::ModalResult::Cancel);
}

}  // namespace orva::signin
