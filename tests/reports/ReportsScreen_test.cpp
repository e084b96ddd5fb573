// The reports screen on the demo installation, driven as a browser would:
// confirmation, mask, timer, the preview window with the PDF by its cache
// address, a damaged template, the date floor.
#include <fstream>

#include "platform/report/ReportTestSupport.h"
#include "shell/UiFixture.h"

namespace orva::test {
namespace {

class ReportsScreen : public UiFixture {
 protected:
  // Presses a report button, answers Yes and fires the timer; the timer's ops.
  Json generate(UiClient& c, const std::string& button, Json values = Json::object()) {
    Json ops = c.event(button, "click", Json::object(), values);
    Json ask = UiClient::find(ops, "confirm");
    EXPECT_FALSE(ask.is_null()) << ops.dump();
    if (ask.is_null()) return ops;
    Json yes = c.event(ask["id"], "confirm", {{"answer", "yes"}});
    EXPECT_FALSE(UiClient::find(yes, "mask").is_null()) << yes.dump();
    return c.event("UniTimer1", "timer");
  }
  // The preview window that an answer opens (a window over the main one), or null.
  static Json previewOf(const Json& ops) {
    for (const auto& o : ops)
      if (o["op"] == "create" && o["parent"].is_null() && o["node"]["name"] == "frmReportePreview") return o["node"];
    return nullptr;
  }
  // The address its frame shows; "" without a window.
  static std::string urlOf(const Json& ops) {
    const Json preview = previewOf(ops);
    if (preview.is_null()) return "";
    for (const auto& c : preview["children"])
      if (c["name"] == "UniURLFrame1") return c["props"].value("url", "");
    return "";
  }
  static bool unmasked(const Json& ops) { return !UiClient::find(ops, "unmask").is_null(); }
};

TEST_F(ReportsScreen, TwoReportsGiveTwoDocumentsADamagedTemplateAMessageAndTheScreenStaysUsable) {
  UiClient c;
  signIn(c, "admin");
  Json opened = c.event("UniToolButton4", "click");
  ASSERT_TRUE(c.knows("UniBitBtn7")) << opened.dump().substr(0, 2000);

  Json first = generate(c, "UniBitBtn7");
  const std::string url1 = urlOf(first);
  ASSERT_NE(url1.find("/ui/cache/"), std::string::npos) << first.dump().substr(0, 3000);
  EXPECT_TRUE(unmasked(first));
  const Json window = previewOf(first);
  EXPECT_EQ(window["props"]["modal"], true);
  EXPECT_EQ(window["props"]["clientWidth"], 865);
  EXPECT_EQ(window["props"]["clientHeight"], 494);
  ui::HttpResponse pdf = c.send("GET", url1, "");
  ASSERT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-");
  // Shown in place by the browser's viewer; only this session gets it.
  bool inlineDisposition = false;
  for (const auto& [name, value] : pdf.headers)
    inlineDisposition |= name == "Content-Disposition" && value.rfind("inline", 0) == 0;
  EXPECT_TRUE(inlineDisposition);
  UiClient stranger;
  stranger.open();
  EXPECT_EQ(stranger.send("GET", url1, "").status, 404);

  // A reload of the page draws the window again, with the same document.
  EXPECT_EQ(urlOf(c.open()), url1);

  // The screen beneath is out of reach until "Cerrar".
  EXPECT_TRUE(UiClient::find(c.event("UniBitBtn7", "click"), "confirm").is_null());
  Json closed = c.event("UniButton1", "click");
  EXPECT_FALSE(UiClient::find(closed, "remove", window["id"].get<std::string>()).is_null()) << closed.dump();
  EXPECT_FALSE(UiClient::find(c.event("UniBitBtn7", "click"), "confirm").is_null());
  TempDir dir;
  writeFile(dir.path() / "a.pdf", pdf.body);
  EXPECT_NE(report::test::pdfText((dir.path() / "a.pdf").string()).find("ENTRADAS DE MERCANCÍAS"), std::string::npos);
  // The document names its origin inside, and its record beside it matches its bytes.
  std::string info;
  ASSERT_EQ(runCommand("pdfinfo " + (dir.path() / "a.pdf").string(), &info), 0) << info;
  EXPECT_NE(info.find(" Reporte RepEntradasTempxPeriodo.fr3 del "), std::string::npos) << info;
  EXPECT_NE(info.find(" usuario=admin; base_datos=ORVAP_main; fecha_inicial="), std::string::npos) << info;
  const Json origin = Json::parse(c.send("GET", url1 + ".origen.json", "").body);
  EXPECT_EQ(origin["origen"], "Reportes: RepEntradasTempxPeriodo.fr3");
  EXPECT_EQ(origin["bytes"], pdf.body.size());
  EXPECT_EQ(origin["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(origin["usuario"], "admin");

  Json second = generate(c, "UniBitBtn3");
  const std::string url2 = urlOf(second);
  EXPECT_FALSE(url2.empty());
  EXPECT_NE(url1, url2);
  c.event("UniButton1", "click");

  execMain("UPDATE Cf_Reporte SET Rep_Plantilla = '<report><text' WHERE Rep_NombreRpt = 'RepSalidasTempxPeriodo.fr3'");
  Json damaged = generate(c, "UniBitBtn2");
  EXPECT_NE(UiClient::messages(damaged).find("El reporte RepSalidasTempxPeriodo.fr3 no se puede generar"),
            std::string::npos)
      << damaged.dump().substr(0, 3000);
  EXPECT_TRUE(unmasked(damaged));
  EXPECT_TRUE(previewOf(damaged).is_null());
  // Still usable: the next report comes out.
  EXPECT_FALSE(urlOf(generate(c, "UniBitBtn7")).empty());
}

// Regression: a report PDF was written under its final name as it was
// drawn. The session's files fail after 2,000 bytes: the message shows, no
// window opens, and nothing is left in the cache.
TEST_F(ReportsScreen, FullDiskReportShowsTheErrorAndLeavesNoFile) {
  *cacheWriteFault = base::WriteFault{2000, ENOSPC};
  UiClient c;
  signIn(c, "admin");
  c.event("UniToolButton4", "click");
  Json ops = generate(c, "UniBitBtn7");
  EXPECT_EQ(UiClient::messages(ops).rfind("No se pudo generar el reporte: No fue posible completar la operación.", 0),
            0u)
      << ops.dump().substr(0, 3000);
  EXPECT_TRUE(previewOf(ops).is_null());
  EXPECT_TRUE(unmasked(ops));
  EXPECT_EQ(cacheFiles(), std::vector<std::string>{});
}

// Fault: a report had no time bound; its session stayed locked for as long
// as the statements and the layout ran. Past the deployment's time limit the
// statement is interrupted and the user reads why, with the screen usable.
TEST_F(ReportsScreen, TimeLimitStopsAReportWithAClearMessage) {
  UiClient c;
  signIn(c, "admin");
  ui::WebApplication::instance().serverModule()->LongWorkTimeLimit = 1000;
  c.event("UniToolButton4", "click");
  ASSERT_EQ(c.send("GET", "/ui/test/set?name=slowWork&value=endless", "").status, 200);
  Json stopped = generate(c, "UniBitBtn7");
  EXPECT_EQ(UiClient::messages(stopped),
            "El reporte excedió el tiempo máximo permitido (1 s) y se detuvo. Elija un periodo más corto o un máximo "
            "de registros menor.\n")
      << stopped.dump().substr(0, 3000);
  EXPECT_TRUE(unmasked(stopped));
  EXPECT_TRUE(previewOf(stopped).is_null());
  ASSERT_EQ(c.send("GET", "/ui/test/set?name=slowWork&value=", "").status, 200);
  EXPECT_FALSE(urlOf(generate(c, "UniBitBtn7")).empty());
}

TEST_F(ReportsScreen, DateFloorAndLogLineOnlyForNoticeUsers) {
  auto logText = [this] {
    std::ifstream log(folder / "ORVAPradel24.log");
    return std::string((std::istreambuf_iterator<char>(log)), {});
  };
  execMain("UPDATE Ca_Cliente SET Cli_FechaIniApartadoC = '2031-03-01 00:00:00'");
  UiClient c;
  signIn(c, "aduanas");  // notice flag "S"
  c.event("UniToolButton4", "click");
  Json ops = c.event("UniBitBtn3", "click", Json::object(), {{"cbFechaIni", "2031-02-28"}, {"cbFecha", "2031-03-31"}});
  EXPECT_EQ(UiClient::messages(ops),
            "La fecha inicial no puede ser anterior a 01/03/2031, según la configuración del sistema.\n");
  EXPECT_TRUE(UiClient::find(ops, "confirm").is_null());

  Json done = generate(c, "UniBitBtn3", {{"cbFechaIni", "2031-03-01"}, {"cbFecha", "2031-03-31"}});
  EXPECT_TRUE(unmasked(done));
  EXPECT_NE(logText().find(": El usuario de aduanas verificó el REPORTE de saldos, con el período seleccionado: del "
                           "'01/03/2031' al '31/03/2031' \r\n"),
            std::string::npos)
      << logText();

  UiClient other;
  signIn(other, "admin");  // no notice flag
  other.event("UniToolButton4", "click");
  generate(other, "UniBitBtn7", {{"cbFechaIni", "2031-03-01"}, {"cbFecha", "2031-03-31"}});
  EXPECT_EQ(logText().find("El usuario de admin verificó"), std::string::npos);
}

TEST_F(ReportsScreen, ButtonsDisabledWhileScheduledAndBackAfterTheTimer) {
  UiClient c;
  signIn(c, "admin");
  c.event("UniToolButton4", "click");
  Json ops = c.event("UniBitBtn3", "click");
  Json yes = c.event(UiClient::find(ops, "confirm")["id"], "confirm", {{"answer", "yes"}});
  const std::string disabled = yes.dump();
  EXPECT_NE(disabled.find("\"enabled\":false"), std::string::npos) << disabled.substr(0, 2000);
  Json done = c.event("UniTimer1", "timer");
  EXPECT_NE(done.dump().find("\"enabled\":true"), std::string::npos);
}

}  // namespace
}  // namespace orva::test
