/*
 * Tests the sign-in form and the main window through UiClient, which opens the login page to get a
 * 32-character session cookie. It then sends events with field values and inspects the returned
 * ops: tree, create, update, remove, page, script and messages. The form's static helpers for
 * theme colours, cookie scripts, the title line and name quoting are checked directly. The last
 * tests drive the session manager's idle sweep and its session limit, including page loads sent at
 * the same moment. Each test that lowers MaxSessions restores the saved value.
 */
#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "session/ActivityLog.h"
#include "shell/TMainForm.h"
#include "shell/UiFixture.h"

namespace orva::test {
namespace {

using signin::TUniLoginForm1;

TEST(SigninRules, ThemeColoursCookieScriptAndTitleLine) {
  struct Case {
    const char* theme;
    std::uint32_t bgr;
  } cases[] = {
      {"Crisp", 0xFEFBF3},        {"uni_ubuntu", 0xF5F5F5}, {"Classic", 0xFCEEE3},          {"Blue", 0xFCEEE3},
      {"uni_lavender", 0xF9E5EE}, {"uni_win7", 0xEBEBEB},   {"uni_mac_yosemite", 0xE5E3E5}, {"uni_kde", 0xDDDFE6},
      {"Neptune", 0xFEFBF3},      {"no-existe", 0xFEFBF3},
  };
  // A theme with no entry of its own, such as "no-existe", gets the same value as Crisp and
  // Neptune.
  for (const auto& c : cases) EXPECT_EQ(TUniLoginForm1::themeColor(c.theme), c.bgr) << c.theme;
  EXPECT_EQ(TUniLoginForm1::themeNames().size(), 16u);
  // max-age is the day count in seconds: 365 × 86400 = 31536000.
  EXPECT_EQ(TUniLoginForm1::cookieScript("SelectedTheme", "uni_kde", 365),
            "document.cookie = \"SelectedTheme=uni_kde;path=/;max-age=31536000\";");
  // An empty IMMEX value still keeps its label, with nothing after it before the closing bracket.
  EXPECT_EQ(shell::TMainForm::titleLine("ORVAP_main", "Empresa", "RFC1", "", "1.2.3.4"),
            "ORVA Pradel 24 (Apartado C) [Nombre BD:ORVAP_main, Empresa, RFC: RFC1, IMMEX: ], Versión: 1.2.3.4");
  // quoteName doubles each ']' and wraps the name in brackets, so tmp_X]a becomes [tmp_X]]a].
  EXPECT_EQ(shell::TMainForm::quoteName("tmp_X]a"), "[tmp_X]]a]");
}

class UiSignIn : public UiFixture {};

TEST_F(UiSignIn, FirstStepChecksInOrder) {
  UiClient c;
  Json ops = c.open();
  ASSERT_FALSE(c.cookie.empty());
  EXPECT_EQ(c.cookie.size(), 32u);
  ASSERT_TRUE(c.knows("btnEntrar"));
  struct Case {
    const char* captcha;
    const char* user;
    const char* password;
    const char* message;
  } cases[] = {
      {"", "admin", "x", "En necesario capturar el captcha antes de intentar ingresar."},
      {"   ", "admin", "x", "Captcha incorrecto, vuelve a intentar."},
      {"aaaab", "admin", "x", "Captcha incorrecto, vuelve a intentar."},
      {"AAAAA", "nadie", "x", "El usuario no existe o no esta activo en la base de datos de ORVA-Pradel 24"},
      {"aaaaa", "baja", "x", "El usuario no existe o no esta activo en la base de datos de ORVA-Pradel 24"},
      {"aaaaa", "ADMIN", "mala", "Contraseña incorrecta."},
  };
  // Each case gets past the checks before it and fails at the next one. The order is captcha
  // present, then captcha correct, where blanks count as wrong but letter case does not, then user
  // active, then password. "ADMIN" reaching the password check shows that the user lookup ignores
  // case.
  for (const auto& k : cases) {
    ops = c.event("btnEntrar", "click", Json::object(),
                  {{"UniEdit1", k.captcha}, {"edtUsuario", k.user}, {"edtPasswd", k.password}});
    // messages() ends each message with a newline.
    EXPECT_EQ(UiClient::messages(ops), std::string(k.message) + "\n") << k.captcha << "/" << k.user;
  }
  // The wrong password was cleared; the captcha picture did not change.
  Json update = UiClient::find(ops, "update", c.idOf("edtPasswd"));
  ASSERT_FALSE(update.is_null());
  EXPECT_EQ(update["props"]["text"], "");
  EXPECT_TRUE(UiClient::find(ops, "update", c.idOf("UniImage1")).is_null());

  // Enter in the password field runs the first step: user name in other case signs in.
  ops = c.event("edtPasswd", "keypress", {{"key", 13}}, {{"edtUsuario", "Admin"}, {"edtPasswd", passwords["admin"]}});
  Json tree = UiClient::find(ops, "tree");
  ASSERT_FALSE(tree.is_null()) << ops.dump();
  EXPECT_EQ(tree["node"]["name"], "MainForm");
  EXPECT_EQ(UiClient::find(ops, "title")["text"], "ORVA Pradel 24 (Apartado C)");
  // rfind from position 0 tests that the caption starts with the given text.
  EXPECT_EQ(tree["node"]["props"]["caption"].get<std::string>().rfind(
                "ORVA Pradel 24 (Apartado C) [Nombre BD:ORVAP_main, Manufacturas", 0),
            0u);
}

TEST_F(UiSignIn, VersionCheckKeepsTheButtonDisabledAndEnterDoesNothing) {
  // The far-off date makes this row the newest version, so the form reports it against the version
  // it requires.
  execMain("INSERT INTO Cf_Version (Ve_VersionBD, Ve_Fecha) VALUES ('100019', '2999-01-01 00:00:00')");
  UiClient c;
  Json ops = c.open();
  std::string all = ops.dump();
  EXPECT_NE(all.find("Versión actual:100019) no corresponde a la versión 10.0.0.17. o mayor."), std::string::npos);
  ops = c.event("edtPasswd", "keypress", {{"key", 13}},
                {{"UniEdit1", "aaaaa"}, {"edtUsuario", "admin"}, {"edtPasswd", passwords["admin"]}});
  EXPECT_TRUE(UiClient::find(ops, "tree").is_null());
  // The click is sent although the page shows the button disabled, so the refusal must come from
  // the server.
  ops = c.event("btnEntrar", "click", Json::object(), Json::object());  // a forged click on the disabled button
  EXPECT_TRUE(UiClient::find(ops, "tree").is_null());
}

TEST_F(UiSignIn, ThemeChoiceCookieAndLeave) {
  UiClient c;
  c.extraCookies = "SelectedTheme=uni_kde; ";
  Json ops = c.open();
  // The uni_kde entry 0xDDDFE6 appears in the page as #E6DFDD, its three bytes in reverse order.
  EXPECT_NE(ops.dump().find("\"color\":\"#E6DFDD\""), std::string::npos);  // the panel takes the theme's colour
  ops = c.event("cbThemes", "change", {{"text", "uni_lavender"}});
  EXPECT_EQ(UiClient::find(ops, "script")["code"],
            "document.cookie = \"SelectedTheme=uni_lavender;path=/;max-age=31536000\";");
  EXPECT_EQ(UiClient::messages(ops), "El tema se aplicará en el próximo reinicio de la aplicación.\n");
  // A value outside the listed themes produces no script, so this text never reaches the cookie
  // code.
  ops = c.event("cbThemes", "change", {{"text", "\";alert(1);//"}});  // not a listed theme: ignored
  EXPECT_TRUE(UiClient::find(ops, "script").is_null());

  // UniButton2 ends the session. Any later event with the same cookie gets the invalid-session
  // page.
  ops = c.event("UniButton2", "click");
  Json page = UiClient::find(ops, "page");
  ASSERT_FALSE(page.is_null());
  EXPECT_NE(page["html"].get<std::string>().find("Sesión web finalizada."), std::string::npos);
  ops = c.event("btnEntrar", "click");
  EXPECT_NE(UiClient::find(ops, "page")["html"].get<std::string>().find("Sesión inválida o sesión caducada."),
            std::string::npos);
}

TEST_F(UiSignIn, FlaggedUserLeavesOpeningAndClosingLines) {
  UiClient c;
  Json ops = signIn(c, "aduanas");
  ASSERT_FALSE(UiClient::find(ops, "tree").is_null()) << ops.dump();
  // Signing in the flagged user writes the opening line at once, and closing the main window
  // writes the closing line.
  std::string log = readFile(folder / session::kActivityLogFileName);
  EXPECT_NE(log.find(": El usuario de aduanas ha iniciado sesión en la aplicación web.\r\n"), std::string::npos);
  ops = c.event("MainForm", "close");
  EXPECT_FALSE(UiClient::find(ops, "page").is_null());
  log = readFile(folder / session::kActivityLogFileName);
  EXPECT_NE(log.find(": El usuario de aduanas ha cerrado sesión en la aplicación web.\r\n"), std::string::npos);

  UiClient other;
  signIn(other, "admin");
  other.event("MainForm", "close");
  // admin is not flagged, so the file is byte for byte what it was after the flagged session
  // ended.
  EXPECT_EQ(readFile(folder / session::kActivityLogFileName), log);  // unflagged: no line
}

TEST_F(UiSignIn, TabsOpenOnceReopenFreshAndCompanyShowsAddresses) {
  UiClient c;
  signIn(c, "admin");
  Json ops = c.event("UniToolButton2", "click");
  Json created = UiClient::find(ops, "create");
  ASSERT_FALSE(created.is_null()) << ops.dump();
  EXPECT_EQ(created["node"]["props"]["caption"], "Datos del Contribuyente");
  EXPECT_NE(created.dump().find("\"name\":\"UniDBGrid1\""), std::string::npos);
  Json rows = c.rows("UniDBGrid1", 0, 100);
  EXPECT_GT(rows["total"].get<int>(), 0);
  ASSERT_FALSE(rows["rows"].empty());
  // Each grid row carries 11 values.
  EXPECT_EQ(rows["rows"][0].size(), 11u);
  const std::string firstGrid = c.idOf("UniDBGrid1");

  ops = c.event("UniToolButton2", "click");  // already open: activated, not created again
  EXPECT_TRUE(UiClient::find(ops, "create").is_null());
  std::string tab = created["node"]["id"];
  // Closing the tab removes it by its node id. The next click builds a new screen whose grid gets
  // a different id.
  ops = c.event("UniPageControlPantallas", "closetab", {{"tab", tab}});
  EXPECT_FALSE(UiClient::find(ops, "remove", tab).is_null());
  ops = c.event("UniToolButton2", "click");
  ASSERT_FALSE(UiClient::find(ops, "create").is_null());
  EXPECT_NE(c.idOf("UniDBGrid1"), firstGrid);  // a fresh screen
}

// The screens once wrote each picture's bytes into every frame (base64 data
// addresses); they are built-in files that the browser fetches once.
TEST_F(UiSignIn, PicturesOfTheScreensAreServedAsFiles) {
  // Every glyph and tool bar picture of the ops, and the login form's picture
  // (the captcha, drawn for each session, is the one picture sent inline).
  std::vector<std::string> urls;
  // Walks the ops recursively and gathers glyph strings, every entry of an images array, and the
  // url of the imgLogin node.
  std::function<void(const Json&)> collect = [&](const Json& j) {
    if (j.is_array()) {
      for (const Json& e : j) collect(e);
    } else if (j.is_object()) {
      for (const auto& [key, value] : j.items()) {
        if (key == "glyph" && value.is_string()) urls.push_back(value.get<std::string>());
        if (key == "images" && value.is_array())
          for (const Json& u : value) urls.push_back(u.get<std::string>());
        collect(value);
      }
      if (j.contains("name") && j["name"] == "imgLogin") urls.push_back(j["props"]["url"].get<std::string>());
    }
  };
  UiClient c;
  collect(c.open());  // the login form: its picture and the "new captcha" glyph
  collect(signIn(c, "admin"));
  collect(c.event("btnSalidas", "click"));      // exits and discharges pages
  collect(c.event("UniToolButton4", "click"));  // reports
  // Sort, drop duplicates, then drop empty strings, so each distinct url is fetched once.
  std::sort(urls.begin(), urls.end());
  urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
  urls.erase(std::remove(urls.begin(), urls.end(), ""), urls.end());
  // 8 tool bar pictures, the refresh glyph and the login picture.
  ASSERT_GE(urls.size(), 10u);
  for (const std::string& url : urls) {
    SCOPED_TRACE(url.substr(0, 60));
    // Each url must be a /files/ path that answers 200 with a PNG body starting with the PNG
    // signature.
    EXPECT_EQ(url.rfind("/files/", 0), 0u);
    ui::HttpResponse r = c.send("GET", url, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "image/png");
    EXPECT_EQ(r.body.rfind("\x89PNG", 0), 0u);
  }
}

TEST_F(UiSignIn, ClosingTheMainWindowDropsOnlyTheUsersScratchTables) {
  // The quoted names contain ']'. The user qa]corchete owns the first two tables, while
  // tmp_ConsSATDescqa only shares a prefix with them.
  execMain(
      "CREATE TABLE \"tmp_ConsSATDescqa]corchete\" (Consecutivo INTEGER);"
      "CREATE TABLE \"tmp_ConsSATBomqa]corchete\" (Consecutivo INTEGER);"
      "CREATE TABLE tmp_ConsSATDescqa (Consecutivo INTEGER);");
  UiClient c;
  Json ops = signIn(c, "qa]corchete");
  ASSERT_FALSE(UiClient::find(ops, "tree").is_null()) << ops.dump();
  ops = c.event("MainForm", "close");
  // An empty message list shows the drops raised no error.
  EXPECT_EQ(UiClient::messages(ops), "");
  sqlite3* db = nullptr;
  // Reads the SQLite file directly, outside the session's connection, to list the tables left.
  sqlite3_open((folder / "db" / "ORVAP_main.db").c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT group_concat(name, ',') FROM sqlite_master WHERE name LIKE 'tmp_%'", -1, &st, nullptr);
  sqlite3_step(st);
  // group_concat gives NULL when no table matches, and that is read as an empty string.
  std::string left = sqlite3_column_text(st, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
  sqlite3_finalize(st);
  sqlite3_close(db);
  // Only the prefix-sharing table remains, so the drops used the full quoted user name.
  EXPECT_EQ(left, "tmp_ConsSATDescqa");
}

TEST_F(UiSignIn, SessionsAreSeparateAndCacheFilesServedOnlyToTheirOwner) {
  UiClient a, b;
  signIn(a, "admin");
  b.open();
  EXPECT_NE(a.cookie, b.cookie);
  // A control id of the other session means nothing here.
  Json ops = b.event("UniToolButton2", "click");
  EXPECT_TRUE(UiClient::find(ops, "create").is_null());
  // A cache path under an id that is not the requester's answers 404.
  EXPECT_EQ(b.send("GET", "/ui/cache/" + std::string(32, '0') + "/x.csv", "").status, 404);
  UiClient stranger;
  // A well-formed but unknown cookie finds no session and gets a page op instead of a reply from
  // the form.
  stranger.cookie = std::string(32, 'f');
  ops = stranger.event("btnEntrar", "click");
  EXPECT_FALSE(UiClient::find(ops, "page").is_null());
}

}  // namespace
}  // namespace orva::test

namespace orva::test {
namespace {

TEST_F(UiSignIn, IdleSessionsEndAtTheTimeOutAndTheSessionLimitHolds) {
  auto& manager = ui::SessionManager::instance();
  UiClient flagged;
  signIn(flagged, "aduanas");
  const std::size_t before = manager.sessionCount();

  // Nothing ends while the time-out has not passed.
  manager.sweep({60000, 60000});
  EXPECT_EQ(manager.sessionCount(), before);
  // Past it, the session ends as if the browser had closed: closing line written.
  manager.sweep({0, 0});
  EXPECT_EQ(manager.sessionCount(), 0u);
  EXPECT_NE(readFile(folder / session::kActivityLogFileName).find("aduanas ha cerrado sesión"), std::string::npos);
  Json ops = flagged.event("UniToolButton2", "click");
  EXPECT_NE(UiClient::find(ops, "page")["html"].get<std::string>().find("Sesión inválida o sesión caducada."),
            std::string::npos);

  // The limit is the server module's MaxSessions, the framework's one source:
  // at it, a new visitor takes the place of the unsigned session idle the
  // longest, and the count never passes the limit (refusals when only
  // signed-in sessions are left: UiSessionLimits).
  ui::ServerModuleBase* server = ui::WebApplication::instance().serverModule();
  ASSERT_NE(server, nullptr);
  const int savedLimit = server->MaxSessions;
  // With the limit at 2 and a and b open, c's page load is admitted by ending a, the session idle
  // the longest. The count therefore stays at 2.
  server->MaxSessions = 2;
  UiClient a, b, c;
  a.open();
  b.open();
  ui::HttpResponse admitted = c.send("GET", "/", "");
  EXPECT_EQ(manager.sessionCount(), 2u);
  // The limit is restored before the checks that send further events.
  server->MaxSessions = savedLimit;
  EXPECT_EQ(admitted.status, 200);
  EXPECT_FALSE(c.cookie.empty());
  EXPECT_FALSE(UiClient::find(a.event("UniBitBtn1", "click"), "page").is_null()) << "the oldest gave way";
  EXPECT_TRUE(UiClient::find(b.event("UniBitBtn1", "click"), "page").is_null());
}

// Fault: the limit was checked and the session listed under two separate
// locks, so page loads arriving together all passed the check.
TEST_F(UiSignIn, SessionLimitHoldsForPageLoadsArrivingTogether) {
  auto& manager = ui::SessionManager::instance();
  ui::ServerModuleBase* server = ui::WebApplication::instance().serverModule();
  ASSERT_NE(server, nullptr);
  const int savedLimit = server->MaxSessions;
  const std::size_t before = manager.sessionCount();
  // Leaves room for exactly three more sessions.
  server->MaxSessions = static_cast<int>(before) + 3;
  constexpr int kLoads = 16;
  std::vector<UiClient> clients(kLoads);
  std::vector<int> status(kLoads, 0);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of clients and status, which were sized beforehand, so no
  // element is shared between threads.
  for (int i = 0; i < kLoads; ++i) threads.emplace_back([&, i] { status[i] = clients[i].send("GET", "/", "").status; });
  for (auto& t : threads) t.join();
  server->MaxSessions = savedLimit;
  // Three loads get in and the other 13 get 503, so the count ends exactly three above where it
  // began.
  EXPECT_EQ(std::count(status.begin(), status.end(), 200), 3);
  EXPECT_EQ(std::count(status.begin(), status.end(), 503), kLoads - 3);
  EXPECT_EQ(manager.sessionCount(), before + 3);
}

}  // namespace
}  // namespace orva::test
