// The staged views on the demo installation, driven as a browser would:
// confirmation, the fill procedures into the user's scratch table, pages of
// 1000 rows with their label and buttons, filters on the scratch table and
// the part-file report export. Fixture rows are export invoices of May 2031
// (after the demo data) in a plant database, exploded through a small bill.
#include <regex>
#include <set>
#include <thread>

#include "platform/base/Text.h"
#include "reports/SessionReport.h"
#include "session/SessionFixture.h"
#include "shell/UiFixture.h"
#include "views/TStagedViewFrame.h"
#include "views/TfrmDescargas.h"
#include "views/TfrmMatUtilizado.h"

namespace orva::test {
namespace {

using views::StagedPaging;
using views::TStagedViewFrame;

std::string scripts(const Json& ops) {
  std::string out;
  for (const auto& o : ops)
    if (o["op"] == "script") out += o["code"].get<std::string>() + "\n";
  return out;
}

// The properties of the controls as the browser holds them: every answer's
// creates and updates applied in order (unchanged properties are not sent).
struct Props {
  std::map<std::string, Json> byId;
  void learn(const Json& node) {
    if (node.contains("props")) byId[node["id"]].update(node["props"]);
    if (node.contains("children"))
      for (const auto& c : node["children"]) learn(c);
  }
  const Json& absorb(const Json& ops) {
    for (const auto& o : ops) {
      if (o.contains("node")) learn(o["node"]);
      if (o.contains("id") && o.contains("props") && o["id"].is_string()) byId[o["id"]].update(o["props"]);
    }
    return ops;
  }
  Json get(const std::string& id, const std::string& prop) {
    Json& p = byId[id];
    return p.is_object() && p.contains(prop) ? p[prop] : Json();
  }
};

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, p - start));
    start = p + 2;
  }
  return lines;
}

class StagedViews : public UiFixture {
 protected:
  // `lines` invoice lines of part ZQ-PT on 10/05/2031, each exploded into
  // the bill's components (`components` rows of Ca_BomDet, given as VALUES).
  void fixture(int lines, const std::string& components) {
    execDb("ORVAP_PlantaNorte",
           "DELETE FROM De_FacturaDet WHERE Fex_Consecutivo = 990001; DELETE FROM De_Factura WHERE Fex_Consecutivo = "
           "990001; DELETE FROM Ca_BomDet WHERE Bom_Consecutivo = 990001; DELETE FROM Ca_Bom WHERE Bom_Consecutivo = "
           "990001; DELETE FROM Ca_Parte WHERE Par_Consecutivo BETWEEN 990001 AND 990009;"
           "INSERT INTO Ca_Parte (Par_Consecutivo, Par_NoParte, Par_DescripcionEsp, Par_Descripcion, Tim_Clave, "
           "Med_Clave) VALUES (990001, 'ZQ-PT', 'Producto', 'Producto', 'PT', 'PZA'),"
           "(990002, 'MP-A', 'Resina 10% azul', 'Resina 10% azul', 'MP', 'KG'),"
           "(990003, 'XMP-B', 'Tornillo O''Ring', 'Tornillo O''Ring', 'MP', 'PZA');"
           "INSERT INTO Ca_Bom (Bom_Consecutivo, Par_Consecutivo, Bom_FechaIni, Bom_Unitario, Bom_Activo) VALUES "
           "(990001, 990001, '2031-01-01 00:00:00', 'S', 'S');"
           "INSERT INTO Ca_BomDet (Bom_Consecutivo, Par_ConsecutivoComp, Bod_Cantidad, Med_Descarga, "
           "Bod_FactorConv) VALUES " +
               components +
               ";"
               "INSERT INTO De_Factura (Fex_Consecutivo, Fex_Folio, Fex_Fecha, Fex_TipoExportacion) VALUES "
               "(990001, 'FZQ-1', '2031-05-10 00:00:00', 'Definitiva');"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(lines) +
               ") INSERT INTO De_FacturaDet (Fed_Consecutivo, Fex_Consecutivo, Par_Consecutivo, Fed_NoParte, "
               "Fed_Cantidad, Med_Clave) SELECT 990000 + i, 990001, 990001, 'ZQ-PT', 2, 'PZA' FROM n WHERE " +
               std::to_string(lines) + " > 0;");
  }
  const std::string oneComponent = "(990001, 990002, 1.5, 'KG', 1)";

  // Opens the view, confirms a load of May 2031 and fires the timer.
  Json load(UiClient& c) {
    if (!c.knows("dbgMatUtilizado")) props.absorb(c.event("btnMatUtilizado", "click"));
    Json click = props.absorb(
        c.event("btnCargarInfo", "click", Json::object(), {{"cbFechaIni", "2031-05-01"}, {"cbFecha", "2031-05-31"}}));
    Json confirm = UiClient::find(click, "confirm");
    EXPECT_FALSE(confirm.is_null()) << click.dump();
    if (confirm.is_null()) return click;
    Json yes = ev(c, confirm["id"], "confirm", {{"answer", "yes"}});
    EXPECT_NE(scripts(yes).find("Procesando - "), std::string::npos);
    return ev(c, "UniTimer1", "timer");
  }

  // An event whose answer updates `props`.
  Json ev(UiClient& c, const std::string& name, const std::string& event, Json params = Json::object()) {
    return props.absorb(c.event(name, event, std::move(params)));
  }
  Props props;
  // The answer of a load stopped by "Cancelar" or by the time limit: its
  // message, and the screen as before any load.
  void expectStoppedLoad(UiClient& c, const Json& answer, const std::string& message) {
    EXPECT_EQ(UiClient::messages(answer), message + "\n") << answer.dump().substr(0, 3000);
    EXPECT_EQ(props.get(c.idOf("btnCargarInfo"), "enabled"), true);
    EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Paginas:");
    EXPECT_EQ(props.get(c.idOf("btnSiguiente"), "enabled"), false);
    EXPECT_EQ(c.rows("dbgMatUtilizado", 0, 10)["rows"].size(), 0u);
    EXPECT_NE(scripts(answer).find("Ext.Msg.hide()"), std::string::npos);
  }

  size_t pageRows(UiClient& c) { return c.rows("dbgMatUtilizado", 0, 2000)["rows"].size(); }

  // The screen holding the grid `grid` in the last client's session.
  TStagedViewFrame& frame(UiClient& c, const std::string& grid = "dbgMatUtilizado") {
    for (ui::Control* k = (*lastSession)->findControl(c.idOf(grid)); k; k = k->parent())
      if (auto* f = dynamic_cast<TStagedViewFrame*>(k)) return *f;
    throw std::runtime_error("sin vista para " + grid);
  }
};

TEST(StagedRules, PagesLabelsAndScratchNames) {
  EXPECT_EQ(StagedPaging::pages(0), 0);
  EXPECT_EQ(StagedPaging::pages(-5), 0);
  EXPECT_EQ(StagedPaging::pages(1000), 1);
  EXPECT_EQ(StagedPaging::pages(1001), 2);
  // Past 2^31 rows the label stays true.
  EXPECT_EQ(StagedPaging::label(2147484, StagedPaging::pages(2147483649LL), 2147483649LL),
            "Página 2147484 de 2147484  |  Registros: 2147483649");
  // No pages: no page shown either.
  EXPECT_EQ(StagedPaging::label(1, 0, 0), "Página 0 de 0  |  Registros: 0");
  EXPECT_EQ(TStagedViewFrame::scratchTable("tmp_ConsSATBom", "ana]x"), "dbo.[tmp_ConsSATBomana]]x]");
}

TEST_F(StagedViews, PagesAndLabelsForEachSize) {
  struct Case {
    int rows;
    std::string label;
    std::vector<size_t> pages;  // rows on each page
  } cases[] = {
      {0, "Sin datos", {}},
      {1000, "Página 1 de 1  |  Registros: 1000", {1000}},
      {1001, "Página 1 de 2  |  Registros: 1001", {1000, 1}},
      {2500, "Página 1 de 3  |  Registros: 2500", {1000, 1000, 500}},
  };
  UiClient c;
  signIn(c, "admin");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows);
    fixture(k.rows, oneComponent);
    Json ops = load(c);
    EXPECT_EQ(UiClient::messages(ops), "");
    const std::string label = c.idOf("lblPagina"), next = c.idOf("btnSiguiente"), prev = c.idOf("btnAnterior");
    EXPECT_EQ(props.get(label, "caption"), k.label);
    EXPECT_EQ(props.get(c.idOf("btnCargarInfo"), "enabled"), true);
    if (k.pages.empty()) {
      EXPECT_NE(scripts(ops).find("No se encontraron registros para el período seleccionado."), std::string::npos);
      EXPECT_EQ(scripts(ops).find("Proceso Completado"), std::string::npos);
      EXPECT_EQ(pageRows(c), 0u);
      Json exp = ev(c, "btnExportarReporte", "click");
      EXPECT_EQ(UiClient::messages(exp), "Deberá cargar información antes de exportar.\n");
      continue;
    }
    EXPECT_NE(scripts(ops).find("Tiempo total: "), std::string::npos);
    EXPECT_EQ(pageRows(c), k.pages[0]);
    // "Pág. Anterior" on page 1 does nothing; walk to the end and one past.
    EXPECT_EQ(props.get(prev, "enabled"), false);
    ev(c, "btnAnterior", "click");
    EXPECT_EQ(props.get(label, "caption"), k.label);
    for (size_t p = 2; p <= k.pages.size(); ++p) {
      ops = ev(c, "btnSiguiente", "click");
      EXPECT_EQ(props.get(label, "caption"), StagedPaging::label(p, k.pages.size(), k.rows));
      EXPECT_EQ(pageRows(c), k.pages[p - 1]);
      EXPECT_EQ(props.get(prev, "enabled"), true);
    }
    ev(c, "btnSiguiente", "click");
    EXPECT_EQ(props.get(label, "caption"), StagedPaging::label(k.pages.size(), k.pages.size(), k.rows));
    EXPECT_EQ(props.get(next, "enabled"), false);
    if (k.pages.size() > 1) {
      ops = ev(c, "btnAnterior", "click");
      EXPECT_EQ(props.get(label, "caption"), StagedPaging::label(k.pages.size() - 1, k.pages.size(), k.rows));
    }
  }
}

TEST_F(StagedViews, FiltersOnTheScratchTableAndClear) {
  fixture(3, oneComponent + ", (990001, 990003, 4, 'PZA', 1)");
  UiClient c;
  signIn(c, "admin");
  load(c);
  const std::string label = c.idOf("lblPagina");
  struct Case {
    Json values;
    std::string label;
  } cases[] = {
      // Contains on the description, starts-with on the component.
      {{{"Par_Descripcion", "10%"}}, "Página 1 de 1  |  Registros: 3"},
      {{{"Par_Descripcion", "azul"}}, "Página 1 de 1  |  Registros: 3"},
      {{{"Pid_NoParte", "MP"}}, "Página 1 de 1  |  Registros: 3"},
      {{{"Par_Descripcion", "O'Ring"}}, "Página 1 de 1  |  Registros: 3"},
      // "%" typed matches itself only; a quote is a plain character.
      {{{"Par_Descripcion", "%azul"}}, "Página 0 de 0  |  Registros: 0"},
      {{{"Pid_NoParte", "x'"}}, "Página 0 de 0  |  Registros: 0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.values.dump());
    ev(c, "dbgMatUtilizado", "clearfilters");
    EXPECT_EQ(props.get(label, "caption"), "Página 1 de 1  |  Registros: 6");
    Json ops = ev(c, "dbgMatUtilizado", "filter", {{"values", k.values}});
    EXPECT_EQ(UiClient::messages(ops), "");
    EXPECT_EQ(props.get(label, "caption"), k.label);
  }
  Json ops = ev(c, "dbgMatUtilizado", "clearfilters");
  EXPECT_EQ(props.get(label, "caption"), "Página 1 de 1  |  Registros: 6");
  EXPECT_EQ(pageRows(c), 6u);
}

// A filter's count after a new load: the rows per value of a filtered
// column, read when its index was built, must not outlive the load they were
// read from.
TEST_F(StagedViews, FilterCountsFollowTheLoad) {
  UiClient c;
  signIn(c, "admin");
  struct Load {
    int lines;
    std::string components;
    std::string mp, xmp;  // the labels of the filters "mp" and "X" on the component
  } loads[] = {
      {3, oneComponent + ", (990001, 990003, 4, 'PZA', 1)", "Página 1 de 1  |  Registros: 3",
       "Página 1 de 1  |  Registros: 3"},
      {5, oneComponent, "Página 1 de 1  |  Registros: 5", "Página 0 de 0  |  Registros: 0"},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.lines);
    fixture(l.lines, l.components);
    load(c);
    const std::string label = c.idOf("lblPagina");
    ev(c, "dbgMatUtilizado", "filter", {{"values", {{"Pid_NoParte", "mp"}}}});
    EXPECT_EQ(props.get(label, "caption"), l.mp);
    ev(c, "dbgMatUtilizado", "filter", {{"values", {{"Pid_NoParte", "X"}}}});
    EXPECT_EQ(props.get(label, "caption"), l.xmp);
  }
}

// Filtered pages reached from the keys of the neighbouring page (forward and
// back, and the last page from the end) against the same pages reached by
// row number; the filtered columns hold ties (three rows per invoice line,
// one component under two spellings of one start).
TEST_F(StagedViews, FilteredPagesByKeyMatchThePagesByRowNumber) {
  fixture(1200, oneComponent + ", (990001, 990004, 2, 'KG', 1), (990001, 990003, 4, 'PZA', 1)");
  execDb("ORVAP_PlantaNorte",
         "INSERT INTO Ca_Parte (Par_Consecutivo, Par_NoParte, Par_DescripcionEsp, Par_Descripcion, Tim_Clave, "
         "Med_Clave) VALUES (990004, 'mp-a2', 'Resina', 'Resina', 'MP', 'KG')");
  UiClient c;
  signIn(c, "admin");
  load(c);
  TStagedViewFrame& f = frame(c);
  auto page = [&] { return c.rows("dbgMatUtilizado", 0, 2000)["rows"]; };
  const Json cases[] = {
      {{"Pid_NoParte", "mp-a"}},                 // 2,400 rows: "MP-A" and "mp-a2"
      {{"Pid_NoParte", "XMP"}, {"Nivel", "1"}},  // 1,200 rows
      {{"Fed_Consecutivo", "99010"}},            // 30 rows, through the index
  };
  for (const Json& values : cases) {
    SCOPED_TRACE(values.dump());
    Json ops = ev(c, "dbgMatUtilizado", "filter", {{"values", values}});
    ASSERT_EQ(UiClient::messages(ops), "");
    const std::int64_t pages = f.FTotalPaginas;
    std::vector<Json> forward{page()};
    for (std::int64_t p = 2; p <= pages; ++p) {
      ev(c, "btnSiguiente", "click");
      forward.push_back(page());
    }
    std::int64_t rows = 0;
    for (const Json& r : forward) rows += static_cast<std::int64_t>(r.size());
    EXPECT_EQ(rows, f.FTotalReg);
    for (std::int64_t p = pages - 1; p >= 1; --p) {
      ev(c, "btnAnterior", "click");
      EXPECT_EQ(page(), forward[p - 1]) << "back to page " << p;
    }
    // Page p from a page whose keys are not its neighbour's: by row number.
    for (std::int64_t p = 2; p < pages; ++p) {
      f.FPaginaActual = pages - 1;
      ev(c, "btnSiguiente", "click");
      EXPECT_EQ(page(), forward[pages - 1]) << "last page";
      f.FPaginaActual = p - 1;
      f.btnSiguiente->setEnabled(true);  // as on page p - 1 (a disabled button's click is not run)
      ev(c, "btnSiguiente", "click");
      EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), StagedPaging::label(p, pages, f.FTotalReg));
      EXPECT_EQ(page(), forward[p - 1]) << "page " << p;
    }
  }
}

TEST_F(StagedViews, ReportPartsAndGroupedRows) {
  // Two identical components: two grid rows per line, one exported line.
  fixture(4, oneComponent + ", " + oneComponent);
  UiClient c;
  signIn(c, "admin");
  load(c);
  EXPECT_EQ(pageRows(c), 8u);
  frame(c).setReportPartRows(3);  // 4 exported lines: parts of 3 and 1
  Json click = ev(c, "btnExportarReporte", "click");
  EXPECT_NE(scripts(click).find("Generando CSV de Material Utilizado..."), std::string::npos);
  EXPECT_EQ(props.get(c.idOf("btnExportarReporte"), "enabled"), false);
  Json ops = ev(c, "tmrExportar", "timer");
  EXPECT_EQ(props.get(c.idOf("btnExportarReporte"), "enabled"), true);
  const std::string s = scripts(ops);
  ASSERT_NE(s.find("Se generaron 2 archivos CSV"), std::string::npos) << s;
  std::regex link("<a href='([^']+)' target='_blank'>([^<]+)</a>");
  std::vector<std::string> urls, names;
  for (std::sregex_iterator i(s.begin(), s.end(), link), e; i != e; ++i) {
    urls.push_back((*i)[1]);
    names.push_back((*i)[2]);
  }
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(OrvaAnexo24MatUtilizado.*\d{8}_\d{6}\.CSV)"))) << names[0];
  EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + "_Parte2.CSV");
  std::vector<size_t> dataRows;
  std::set<std::string> keys;
  for (const std::string& url : urls) {
    ui::HttpResponse r = c.send("GET", url, "");
    ASSERT_EQ(r.status, 200) << url;
    ASSERT_EQ(r.body.rfind("\xEF\xBB\xBF", 0), 0u);
    std::vector<std::string> lines = splitCrLf(r.body.substr(3));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Módulo de Mat. Utilizado, Contribuyente: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Fed_Consecutivo,PedimentoExp,FacturaExp,FechaBom,", 0), 0u);
    dataRows.push_back(lines.size() - 2);
    // Each part names its own rows and its place among the parts.
    ui::HttpResponse origin = c.send("GET", url + ".origen.json", "");
    ASSERT_EQ(origin.status, 200) << url;
    const Json record = Json::parse(origin.body);
    EXPECT_EQ(record["registros"], lines.size() - 2);
    EXPECT_NE(record["origen"].get<std::string>().find(", parte " + std::to_string(dataRows.size()) + " de 2"),
              std::string::npos)
        << record;
    for (size_t i = 2; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(",2031-01-01,"), std::string::npos) << lines[i];
      keys.insert(lines[i].substr(lines[i].rfind(',') + 1));
    }
  }
  EXPECT_EQ(dataRows, (std::vector<size_t>{3, 1}));
  // Each group under its greatest Consecutivo: the even ones.
  EXPECT_EQ(keys, (std::set<std::string>{"2", "4", "6", "8"}));
}

// Fault: the grid's footer counted the page ("1,000 registros") beside the
// label's "Registros: 2500", two totals that disagreed. The footer now
// counts the page's place among the label's rows.
TEST_F(StagedViews, FooterCountsThePagesPlaceAmongTheLabelsRows) {
  fixture(2500, oneComponent);
  UiClient c;
  signIn(c, "admin");
  load(c);
  const std::string grid = c.idOf("dbgMatUtilizado"), label = c.idOf("lblPagina");
  struct Step {
    std::string event;
    std::string label;
    long long first, of;
  } steps[] = {
      {"", "Página 1 de 3  |  Registros: 2500", 0, 2500},
      {"btnSiguiente", "Página 2 de 3  |  Registros: 2500", 1000, 2500},
      {"btnSiguiente", "Página 3 de 3  |  Registros: 2500", 2000, 2500},
      {"btnAnterior", "Página 2 de 3  |  Registros: 2500", 1000, 2500},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(k.label);
    if (!k.event.empty()) ev(c, k.event, "click");
    EXPECT_EQ(props.get(label, "caption"), k.label);
    EXPECT_EQ(props.get(grid, "rangeFirst"), k.first);
    EXPECT_EQ(props.get(grid, "rangeOf"), k.of);
  }
  // A filter counts among the filtered rows, from its first page.
  ev(c, "dbgMatUtilizado", "filter", {{"values", {{"Par_Descripcion", "azul"}}}});
  EXPECT_EQ(props.get(grid, "rangeFirst"), 0);
  EXPECT_EQ(props.get(grid, "rangeOf"), 2500);
  // A load that finds nothing leaves a plain count of no rows.
  fixture(0, oneComponent);
  load(c);
  EXPECT_EQ(props.get(label, "caption"), "Sin datos");
  EXPECT_EQ(props.get(grid, "rangeOf"), -1);
}

// Fault: a filter that kept no rows read "Página 1 de 0" with "Pág.
// Siguiente" enabled, and its click showed a "Página 2 de 0".
TEST_F(StagedViews, FilterWithoutMatchesHasNoPageToGoTo) {
  fixture(3, oneComponent);
  UiClient c;
  signIn(c, "admin");
  load(c);
  const std::string label = c.idOf("lblPagina");
  ev(c, "dbgMatUtilizado", "filter", {{"values", {{"Pid_NoParte", "NADA"}}}});
  EXPECT_EQ(props.get(label, "caption"), "Página 0 de 0  |  Registros: 0");
  EXPECT_EQ(props.get(c.idOf("btnAnterior"), "enabled"), false);
  EXPECT_EQ(props.get(c.idOf("btnSiguiente"), "enabled"), false);
  EXPECT_EQ(pageRows(c), 0u);
  ev(c, "btnSiguiente", "click");
  EXPECT_EQ(props.get(label, "caption"), "Página 0 de 0  |  Registros: 0");
  // Clearing the filter brings the page and its buttons back.
  ev(c, "dbgMatUtilizado", "clearfilters");
  EXPECT_EQ(props.get(label, "caption"), "Página 1 de 1  |  Registros: 3");
  EXPECT_EQ(pageRows(c), 3u);
}

// Fault: "Exportar a Excel" and "Exportar a CSV" wrote only the page shown
// under the plain "MatUtilizado" name, and nothing told the clerk that the
// other pages were missing.
TEST_F(StagedViews, GridExportsNameThePageTheyHold) {
  fixture(2500, oneComponent);
  UiClient c;
  signIn(c, "admin");
  load(c);
  ev(c, "btnSiguiente", "click");
  struct Case {
    std::string button, name;
  } cases[] = {{"btnExportarCSV", "MatUtilizado página 2 de 3.csv"},
               {"btnExportarExcel", "MatUtilizado página 2 de 3.xlsx"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.button);
    Json ops = ev(c, k.button, "click");
    Json download = UiClient::find(ops, "download");
    ASSERT_FALSE(download.is_null()) << ops.dump();
    EXPECT_EQ(download["name"], k.name);
    Json toast = UiClient::find(ops, "toast");
    ASSERT_FALSE(toast.is_null()) << ops.dump();
    EXPECT_EQ(toast["html"],
              "Se exportó solo la página 2 de 3 (registros 1001 a 2000 de 2500). Para exportar todos los registros "
              "use \"Exportar Todo a REPORTE\".");
    if (k.button != "btnExportarCSV") continue;
    // The browser asks for the decoded path, as the host hands it on.
    ui::HttpResponse r = c.send("GET", text::percentDecode(download["url"].get<std::string>(), false), "");
    ASSERT_EQ(r.status, 200);
    const std::vector<std::string> lines = splitCrLf(r.body.substr(r.body.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0));
    ASSERT_GE(lines.size(), 2u);
    // The title line (quoted for its commas) ends with the page.
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex("\"Módulo de Mat\\. Utilizado, Contribuyente: .*, página 2 de 3\"")))
        << lines[0];
  }
}

// Fault: the whole-number columns "Consecutivo Det. Fact." and "Nivel" stood
// left while every other number stood right.
TEST_F(StagedViews, NumbersStandRightAndTextsLeft) {
  UiClient c;
  signIn(c, "admin");
  props.absorb(c.event("btnMatUtilizado", "click"));
  const std::set<std::string> numbers = {"Fed_Consecutivo", "CantExp",         "Nivel",
                                         "CantBaseBOM",     "CantBOMxCantExp", "CantBOMxCantExpConvers",
                                         "PorcDesperdicio", "PorcMerma"};
  const Json columns = props.get(c.idOf("dbgMatUtilizado"), "columns");
  ASSERT_EQ(columns.size(), 20u);
  for (const Json& col : columns) {
    SCOPED_TRACE(col.dump());
    EXPECT_EQ(col.value("align", ""), numbers.count(col["field"]) ? "right" : "");
  }
}

// The most significant digits of the numbers in a CSV text: every field
// that is a plain number (optionally signed, with a point).
int mostSignificantDigits(const std::string& csv) {
  static const std::regex number(R"((?:^|,)(-?\d+(?:\.\d+)?)(?=,|\r|$))");
  int most = 0;
  for (std::sregex_iterator i(csv.begin(), csv.end(), number), e; i != e; ++i) {
    std::string digits = (*i)[1];
    std::erase_if(digits, [](char ch) { return ch == '-' || ch == '.'; });
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) continue;
    const auto last = (*i)[1].str().find('.') == std::string::npos ? digits.size() - 1 : digits.find_last_not_of('0');
    most = std::max(most, static_cast<int>(last - first + 1));
  }
  return most;
}

// Fault: the part files, the grid's exports and the API wrote products and
// sums of floating values with their binary remainder (282765.75999999995
// where the grid shows 282765.76).
TEST_F(StagedViews, ExportedNumbersCarryNoBinaryRemainder) {
  // 0.1 per unit × 2 exported × factor 3 is 0.6000000000000001 in binary.
  fixture(3, "(990001, 990002, 0.1, 'KG', 3)");
  UiClient c;
  signIn(c, "admin");
  load(c);
  ev(c, "btnExportarReporte", "click");
  const std::string s = scripts(ev(c, "tmrExportar", "timer"));
  std::smatch link;
  ASSERT_TRUE(std::regex_search(s, link, std::regex("<a href='([^']+)'"))) << s;
  const std::string part = c.send("GET", link[1], "").body;
  EXPECT_NE(part.find(",0.2,0.6,"), std::string::npos) << part.substr(0, 2000);
  Json download = UiClient::find(ev(c, "btnExportarCSV", "click"), "download");
  ASSERT_FALSE(download.is_null());
  const std::string grid = c.send("GET", text::percentDecode(download["url"].get<std::string>(), false), "").body;
  EXPECT_NE(grid.find(",0.6,"), std::string::npos) << grid.substr(0, 2000);
  for (const std::string* file : {&part, &grid}) EXPECT_LE(mostSignificantDigits(*file), 15) << *file;
}

// Regression: "Exportar Todo a REPORTE" on a full disk showed the error box
// and, 10 ms later, a link to the part cut mid-row, which stayed in temp/.
// The session's files fail after 300 bytes: the error box only, no link, no
// file; the same export without the fault gives its two parts.
TEST_F(StagedViews, FullDiskPartExportShowsTheErrorAndLeavesNoFile) {
  fixture(40, oneComponent);
  *cacheWriteFault = base::WriteFault{300, ENOSPC};
  UiClient c;
  signIn(c, "admin");
  load(c);
  frame(c).setReportPartRows(30);
  EXPECT_EQ(pageRows(c), 40u);
  ev(c, "btnExportarReporte", "click");
  Json ops = ev(c, "tmrExportar", "timer");
  EXPECT_EQ(UiClient::messages(ops).rfind("No fue posible completar la operación.", 0), 0u) << ops.dump();
  const std::string s = scripts(ops);
  EXPECT_EQ(s.find("<a href="), std::string::npos) << s;
  EXPECT_EQ(s.find("No hay datos para exportar."), std::string::npos) << s;
  EXPECT_NE(s.find("Ext.Msg.hide();"), std::string::npos);
  EXPECT_EQ(props.get(c.idOf("btnExportarReporte"), "enabled"), true);
  EXPECT_EQ(cacheFiles(), std::vector<std::string>{});

  *cacheWriteFault = std::nullopt;
  UiClient healthy;
  signIn(healthy, "admin");
  load(healthy);
  frame(healthy).setReportPartRows(30);
  ev(healthy, "btnExportarReporte", "click");
  EXPECT_NE(scripts(ev(healthy, "tmrExportar", "timer")).find("Se generaron 2 archivos CSV"), std::string::npos);
}

TEST_F(StagedViews, LoginWithBracketGetsItsOwnScratchTable) {
  fixture(1001, oneComponent);
  UiClient c;
  signIn(c, "qa]corchete");
  Json ops = load(c);
  EXPECT_EQ(UiClient::messages(ops), "");
  EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Página 1 de 2  |  Registros: 1001");
  ev(c, "btnSiguiente", "click");
  EXPECT_EQ(pageRows(c), 1u);
}

TEST_F(StagedViews, FailingFillLeavesTheScreenUsable) {
  UiClient c;
  signIn(c, "admin");
  execDb("ORVAP_PlantaNorte", "ALTER TABLE De_Factura RENAME TO De_Factura_Fuera;");
  Json ops = load(c);
  EXPECT_EQ(UiClient::messages(ops).rfind("Error: ", 0), 0u) << ops.dump();
  const std::string s = scripts(ops);
  EXPECT_NE(s.find("Ext.getBody().unmask();"), std::string::npos);
  EXPECT_NE(s.find("Ext.Msg.hide();"), std::string::npos);
  EXPECT_EQ(s.find("Proceso Completado"), std::string::npos);
  EXPECT_EQ(props.get(c.idOf("btnCargarInfo"), "enabled"), true);
  // Nothing loaded: the exports ask for a load first.
  ops = ev(c, "btnExportarReporte", "click");
  EXPECT_EQ(UiClient::messages(ops), "Deberá cargar información antes de exportar.\n");
}

TEST_F(StagedViews, FailingExportAndReloadLeaveTheScreenUsable) {
  fixture(2, oneComponent);
  UiClient c;
  signIn(c, "admin");
  load(c);
  EXPECT_EQ(pageRows(c), 2u);
  // Regression: a failed export answered "No hay datos para exportar." (or
  // announced the part written so far). The scratch table disappears under
  // the export: the error box shows, the button comes back, and no file is
  // offered or left.
  execMain("DROP TABLE tmp_ConsSATBomadmin;");
  ev(c, "btnExportarReporte", "click");
  Json ops = ev(c, "tmrExportar", "timer");
  EXPECT_EQ(props.get(c.idOf("btnExportarReporte"), "enabled"), true);
  EXPECT_EQ(UiClient::messages(ops).rfind("No fue posible completar la operación.", 0), 0u) << ops.dump();
  EXPECT_EQ(scripts(ops).find("No hay datos para exportar."), std::string::npos) << ops.dump();
  EXPECT_EQ(scripts(ops).find("<a href="), std::string::npos) << ops.dump();
  EXPECT_NE(scripts(ops).find(".setDisabled(false);"), std::string::npos);
  EXPECT_EQ(cacheFiles(), std::vector<std::string>{});

  // A reload whose fill fails drops the previous page instead of showing it
  // as loaded.
  execDb("ORVAP_PlantaNorte", "ALTER TABLE De_Factura RENAME TO De_Factura_Fuera;");
  ops = load(c);
  EXPECT_EQ(UiClient::messages(ops).rfind("Error: ", 0), 0u) << ops.dump();
  EXPECT_EQ(pageRows(c), 0u);
  EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Paginas:");
  EXPECT_EQ(props.get(c.idOf("btnSiguiente"), "enabled"), false);
  EXPECT_EQ(props.get(c.idOf("btnCargarInfo"), "enabled"), true);
}

// ---------------------------------------------------------------------------
// Exits and discharges screen. Fixture rows: June 2031, plant database.

class ExitsAndDischarges : public StagedViews {
 protected:
  // Exports and imports of June 2031 for the exits page: folio, key, new key,
  // payment, R1 payment, exit, status, equipment.
  void exitsFixture() {
    execDb("ORVAP_PlantaNorte",
           "INSERT INTO De_Pedimento (Pex_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pex_Folio, ClP_Clave, "
           "ClP_PedR1Nvo, Pex_FechaPago, Pex_FechaPagoR1, Pex_FechaSalida, Pex_Estatus, Pex_Equipo) VALUES "
           "(920001, '470', '3999', 'E0001', 'J1', NULL, '2031-06-10 00:00:00', NULL, '2031-06-09 00:00:00', 'A', "
           "NULL),"
           "(920002, '470', '3999', 'E0002', 'R1', 'J1', '2031-05-01 00:00:00', '2031-06-15 00:00:00', "
           "'2031-04-30 00:00:00', 'A', 'N'),"
           "(920003, '470', '3999', 'E0003', 'R1', 'F4', '2031-05-01 00:00:00', '2031-06-15 00:00:00', NULL, 'A', "
           "'N'),"
           "(920004, '470', '3999', 'AF0009', 'V1', NULL, '2031-06-12 00:00:00', NULL, NULL, 'A', 'S'),"
           "(920005, '470', '3999', 'E0005', 'J1', NULL, '2031-06-12 00:00:00', NULL, NULL, 'R', 'N');"
           "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, "
           "ClP_PedR1Nvo, Pim_FechaPago, Pim_FechaPagoR1, Pim_FechaEntrada, Pim_Estatus, Pim_Equipo) VALUES "
           "(920101, '470', '3999', 'I0001', 'F4', NULL, '2031-06-20 00:00:00', NULL, '2031-06-01 00:00:00', 'A', "
           "'N'),"
           "(920102, '470', '3999', 'I0002', 'AV', NULL, '2031-07-01 00:00:00', NULL, NULL, 'A', 'N'),"
           "(920103, '470', '3999', 'F50003', 'F5', NULL, '2031-06-05 00:00:00', NULL, NULL, 'A', 'N');"
           "INSERT INTO De_Factura (Fex_Consecutivo, Fex_Folio, Fex_Fecha, ClP_Clave) VALUES "
           "(920201, 'CTM-77', '2031-06-18 00:00:00', 'CS');");
  }

  // One export line of 10 pieces of ZD-PT (bill: 1.5 KG of ZD-MP per piece)
  // on 10/06/2031 against an import of 100 KG (200 LB) of ZD-MP: one
  // discharge of 15 KG, 30 LB. `extra` more lines of one piece of ZD-SUB
  // (no bill) each discharge one row from a large balance.
  void dischargesFixture(int extra) {
    execDb("ORVAP_PlantaNorte",
           "INSERT INTO Ca_Parte (Par_Consecutivo, Par_NoParte, Par_DescripcionEsp, Par_Descripcion, Tim_Clave, "
           "Med_Clave) VALUES (930001, 'ZD-PT', 'Arnés', 'Arnés', 'PT', 'PZA'), (930002, 'ZD-MP', 'Resina', 'Resina', "
           "'MP', 'KG'), (930003, 'ZD-SUB', 'Sub', 'Sub', 'MP', 'PZA');"
           "INSERT INTO Ca_Bom (Bom_Consecutivo, Par_Consecutivo, Bom_FechaIni, Bom_Unitario, Bom_Activo) VALUES "
           "(930001, 930001, '2031-01-01 00:00:00', 'S', 'S');"
           "INSERT INTO Ca_BomDet (Bom_Consecutivo, Par_ConsecutivoComp, Bod_Cantidad, Med_Descarga, Bod_FactorConv) "
           "VALUES (930001, 930002, 1.5, 'KG', 1);"
           "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, "
           "Pim_FechaPago, Pim_FechaEntrada, Pim_Estatus) VALUES (930101, '470', '3999', 'ZD0001', 'IN', "
           "'2031-05-02 00:00:00', '2031-05-01 00:00:00', 'A');"
           "INSERT INTO Di_PedimentoDet (Pid_Consecutivo, Pim_Consecutivo, Par_Consecutivo, Pid_NoParte, "
           "Pid_Descripcion, Pid_Cantidad, Med_Clave, Pid_CantidadUMC, Med_Comercial, Pid_CantidadUMT, Med_Fraccion, "
           "Fra_Fraccion) VALUES (930101, 930101, 930002, 'ZD-MP', 'Resina, natural', 100, 'KG', 200, 'LB', 100, 'KG', "
           "'3901100100'), (930102, 930101, 930003, 'ZD-SUB', 'Sub', 100000, 'PZA', 100000, 'PZA', 100000, 'PZA', "
           "'8544429900');"
           "INSERT INTO Di_PedimentoSaldo (Psa_Consecutivo, Pid_Consecutivo, Par_Consecutivo, Psa_CantidadOriginal, "
           "Psa_Saldo, Psa_FechaEntrada) VALUES (930101, 930101, 930002, 100, 100, '2031-05-01 00:00:00'), "
           "(930102, 930102, 930003, 100000, 100000, '2031-05-01 00:00:00');"
           "INSERT INTO De_Pedimento (Pex_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pex_Folio, ClP_Clave, "
           "Pex_FechaPago, Pex_FechaSalida, Pex_Estatus, Pex_Equipo) VALUES (930201, '470', '3999', 'ZE0001', 'J1', "
           "'2031-06-10 00:00:00', '2031-06-11 00:00:00', 'A', 'N');"
           "INSERT INTO De_PedimentoDet (Ped_Consecutivo, Pex_Consecutivo, Par_Consecutivo, Ped_NoParte, "
           "Ped_Descripcion, Ped_Cantidad, Med_Clave, Ped_CantidadUMC, Med_Comercial, Ped_CantidadUMT, Med_Fraccion, "
           "Fra_Fraccion) VALUES (930201, 930201, 930001, 'ZD-PT', 'Arnés, de cables' || char(13) || char(10) || "
           "'modelo X', 10, 'PZA', 10, 'PZA', 10, 'PZA', '8544429999');"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(extra) +
               ") INSERT INTO De_PedimentoDet (Ped_Consecutivo, Pex_Consecutivo, Par_Consecutivo, Ped_NoParte, "
               "Ped_Descripcion, Ped_Cantidad, Med_Clave, Ped_CantidadUMC, Med_Comercial, Ped_CantidadUMT, "
               "Med_Fraccion, Fra_Fraccion) SELECT 940000 + i, 930201, 930003, 'ZD-SUB', 'Sub', 1, 'PZA', 1, 'PZA', 1, "
               "'PZA', '8544429900' FROM n WHERE " +
               std::to_string(extra) + " > 0;");
  }

  void openScreen(UiClient& c) {
    if (!c.knows("dbgDescargas")) props.absorb(c.event("btnSalidas", "click"));
  }

  Json loadExits(UiClient& c, bool ctm) {
    openScreen(c);
    ev(c, "btnSalidas", "click");
    props.absorb(c.event("UniBitBtn7", "click", Json::object(),
                         {{"cbFechaIni2", "2031-06-01"}, {"cbFecha2", "2031-06-30"}, {"chkCTM", ctm}}));
    return ev(c, "UniTimer2", "timer");
  }

  Json loadDischarges(UiClient& c) {
    openScreen(c);
    ev(c, "btnDescargas", "click");
    Json click = props.absorb(
        c.event("btnCargarInfo", "click", Json::object(), {{"cbFechaIni", "2031-06-01"}, {"cbFecha", "2031-06-30"}}));
    Json confirm = UiClient::find(click, "confirm");
    EXPECT_FALSE(confirm.is_null()) << click.dump();
    if (confirm.is_null()) return click;
    ev(c, confirm["id"], "confirm", {{"answer", "yes"}});
    return ev(c, "UniTimer1", "timer");
  }

  // Keeps the session module of the last session created, to read its CTM.
  void SetUp() override {
    StagedViews::SetUp();
    ui::UiApplication a = ui::SessionManager::instance().application();
    a.createSessionModule = [this, inner = a.createSessionModule] {
      std::unique_ptr<ui::SessionModuleBase> m = inner();
      lastModule = static_cast<session::TUniMainModule*>(m.get());
      return m;
    };
    ui::SessionManager::instance().setApplication(std::move(a));
  }
  session::TUniMainModule* lastModule = nullptr;

  std::string logText() {
    std::ifstream in(folder / "ORVAPradel24.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::vector<std::string> folios(UiClient& c) {
    std::vector<std::string> out;
    const Json rows = c.rows("UniDBGrid2", 0, 100);
    for (const auto& r : rows["rows"]) out.push_back(r[0].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ExitsAndDischarges, ExitsWithAndWithoutCtmAndTheSessionFlag) {
  exitsFixture();
  UiClient c;
  signIn(c, "admin");
  // A R1 by its rectification's payment, the F4 import as an exit; R/D,
  // equipment, a R1 to an excluded key and an import out of the period left
  // out. Toggled CTM on, off and on again: the session flag follows.
  for (bool ctm : {true, false, true}) {
    SCOPED_TRACE(ctm);
    Json ops = loadExits(c, ctm);
    EXPECT_EQ(UiClient::messages(ops), "") << ops.dump();
    ASSERT_NE(lastModule, nullptr);
    EXPECT_EQ(lastModule->CTM, ctm ? "S" : "N");
    // The exits report follows the flag.
    const std::string report = reports::ArmarSQLReporte(*lastModule, "RepSalidasTempxPeriodo.fr3", "Command", 10);
    EXPECT_EQ(report.find("De_Factura.ClP_Clave IN ('CS')") != std::string::npos, ctm);
    std::vector<std::string> expected = {"470-3999-E0001", "470-3999-E0002", "470-3999-I0001"};
    if (ctm) expected.push_back("CTM-77");
    EXPECT_EQ(folios(c), expected);
  }
  // Pedimento, Clave, Clave Nva (R1), Fecha Salida, Fecha Pago, Pex_Consecutivo.
  std::map<std::string, Json> byFolio;
  const Json rows = c.rows("UniDBGrid2", 0, 100);
  for (const auto& r : rows["rows"]) byFolio[r[0]] = r;
  EXPECT_EQ(byFolio["CTM-77"], Json::array({"CTM-77", "CTM", "", "18/06/2031", "18/06/2031", "920201"}));
  EXPECT_EQ(byFolio["470-3999-E0002"],
            Json::array({"470-3999-E0002", "R1", "J1", "30/04/2031", "15/06/2031", "920002"}));
  EXPECT_EQ(byFolio["470-3999-I0001"], Json::array({"470-3999-I0001", "F4", "", "20/06/2031", "20/06/2031", "920101"}));
}

TEST_F(ExitsAndDischarges, ExitsFilterLooksUpFixedAssetExits) {
  exitsFixture();
  UiClient c;
  signIn(c, "admin");
  loadExits(c, true);
  const std::string kMessage = " está registrado en la consulta de salidas de ACTIVO FIJO.\n";
  struct Case {
    std::string typed;
    size_t rows;
    std::string message;
  } cases[] = {
      {"470-3999-E", 2, ""},
      // An equipment export (V1) and an F5 import: whole numbers only.
      {"470-3999-AF0009", 0, "El pedimento 470-3999-AF0009" + kMessage},
      {"470-3999-F50003", 0, "El pedimento 470-3999-F50003" + kMessage},
      {"470-3999-AF00", 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    Json ops = ev(c, "UniDBGrid2", "filter", {{"values", {{"PedimentoCompl", k.typed}}}});
    EXPECT_EQ(UiClient::messages(ops), k.message);
    EXPECT_EQ(c.rows("UniDBGrid2", 0, 100)["rows"].size(), k.rows);
  }
  ev(c, "UniDBGrid2", "clearfilters");
  EXPECT_EQ(c.rows("UniDBGrid2", 0, 100)["rows"].size(), 4u);
}

TEST_F(ExitsAndDischarges, ExitsLoadWritesTwoLogLines) {
  exitsFixture();
  UiClient c;
  signIn(c, "aduanas");  // watched by the notice flag
  loadExits(c, false);
  const std::string text = logText();
  const std::string period = "con el período seleccionado: del '01/06/2031' al '30/06/2031' \r\n";
  const size_t first =
      text.find(": El usuario de aduanas accedió al módulo de salidas (solo ped. exportación), " + period);
  const size_t second = text.find(": El usuario de aduanas accedió al módulo de salidas, " + period);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
}

TEST_F(ExitsAndDischarges, DischargesHandCheckedRowFiltersAndReport) {
  dischargesFixture(0);
  UiClient c;
  signIn(c, "admin");
  Json ops = loadDischarges(c);
  EXPECT_EQ(UiClient::messages(ops), "");
  const std::string label = c.idOf("lblPagina");
  EXPECT_EQ(props.get(label, "caption"), "Página 1 de 1  |  Registros: 1");
  Json rows = c.rows("dbgDescargas", 0, 10)["rows"];
  ASSERT_EQ(rows.size(), 1u);
  // Grid order: Pedimento Imp., Clave, Fecha Entrada, Fecha Pago, No. Parte,
  // Fraccion, Descripcion, Cant. UMT, UMT, Cant. UMC, UMC, Cant. Desc. UMC,
  // Pedimento Exp., Clave, Fecha Salida, Fecha Pago, No. Parte, Fraccion,
  // Descripcion, Cant. UMT, UMT, Cant. UMC, UMC, Consecutivo Saldo.
  EXPECT_EQ(rows[0], Json::array({"470-3999-ZD0001",         "IN",  "01/05/2031", "02/05/2031", "ZD-MP", "3901100100",
                                  "Resina natural",          "100", "KG",         "200",        "LB",    "30",
                                  "470-3999-ZE0001",         "J1",  "11/06/2031", "10/06/2031", "ZD-PT", "8544429999",
                                  "Arnés de cablesmodelo X", "10",  "PZA",        "10",         "PZA",   "930101"}));
  struct Case {
    Json values;
    int rows;
  } cases[] = {
      // Descriptions match from their start, like every column.
      {{{"DescripcionExp", "cables"}}, 0},
      {{{"DescripcionExp", "arnés"}}, 1},
      {{{"FechaPagoExp", "2031-06-10"}}, 1},
      {{{"FechaPagoExp", "2031-06-11"}}, 0},
      {{{"Pid_NoParte", "ZD-"}, {"ClaveImp", "IN"}}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.values.dump());
    ev(c, "dbgDescargas", "clearfilters");
    ev(c, "dbgDescargas", "filter", {{"values", k.values}});
    EXPECT_EQ(props.get(label, "caption"), StagedPaging::label(1, k.rows, k.rows));
  }

  // The grid's CSV export: the page shown, under this tab's own title.
  ops = ev(c, "btnExportarCSV", "click");
  Json download = UiClient::find(ops, "download");
  ASSERT_FALSE(download.is_null()) << ops.dump();
  EXPECT_EQ(download["name"], "Descargas página 1 de 1.csv");
  const std::string csv = c.send("GET", text::percentDecode(download["url"].get<std::string>(), false), "").body;
  EXPECT_NE(csv.find("Información aduanera de Descargas, Contribuyente: "), std::string::npos) << csv;
  EXPECT_NE(csv.find("470-3999-ZD0001"), std::string::npos) << csv;

  // The report under the last filter: the exits wording on line 1, the
  // descriptions without commas or line breaks, ISO dates, the key last.
  ev(c, "btnExportarReporte", "click");
  ops = ev(c, "tmrExportar", "timer");
  std::smatch m;
  const std::string s = scripts(ops);
  ASSERT_TRUE(std::regex_search(s, m, std::regex("<a href='([^']+)' target='_blank'>Descárgalo aquí"))) << s;
  ui::HttpResponse r = c.send("GET", m[1], "");
  ASSERT_EQ(r.status, 200);
  std::vector<std::string> lines = splitCrLf(r.body.substr(3));
  ASSERT_EQ(lines.size(), 3u) << r.body;
  EXPECT_EQ(lines[0].rfind("Información aduanera de Salidas, Contribuyente: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], views::DescargasPage::params().reportHeader);
  EXPECT_EQ(lines[2],
            "470-3999-ZD0001,2031-05-01,2031-05-02,IN,ZD-MP,3901100100,Resina natural,100,KG,200,LB,"
            "470-3999-ZE0001,2031-06-10,2031-06-11,J1,ZD-PT,8544429999,Arnés de cablesmodelo X,10,PZA,10,PZA,30,"
            "930101,1");
}

TEST_F(ExitsAndDischarges, DischargesPagesAndReportParts) {
  dischargesFixture(1000);
  UiClient c;
  signIn(c, "admin");
  loadDischarges(c);
  const std::string label = c.idOf("lblPagina");
  EXPECT_EQ(props.get(label, "caption"), "Página 1 de 2  |  Registros: 1001");
  EXPECT_EQ(c.rows("dbgDescargas", 0, 2000)["rows"].size(), 1000u);
  ev(c, "btnSiguiente", "click");
  EXPECT_EQ(props.get(label, "caption"), "Página 2 de 2  |  Registros: 1001");
  EXPECT_EQ(c.rows("dbgDescargas", 0, 2000)["rows"].size(), 1u);
  EXPECT_EQ(props.get(c.idOf("btnSiguiente"), "enabled"), false);

  frame(c, "dbgDescargas").setReportPartRows(1000);  // 1001 lines: parts of 1000 and 1
  Json click = ev(c, "btnExportarReporte", "click");
  EXPECT_NE(scripts(click).find("Generando CSV de Descargas..."), std::string::npos);
  const std::string s = scripts(ev(c, "tmrExportar", "timer"));
  ASSERT_NE(s.find("Se generaron 2 archivos CSV"), std::string::npos) << s;
  std::regex link("<a href='([^']+)' target='_blank'>([^<]+)</a>");
  std::vector<size_t> dataRows;
  for (std::sregex_iterator i(s.begin(), s.end(), link), e; i != e; ++i) {
    ui::HttpResponse r = c.send("GET", (*i)[1], "");
    ASSERT_EQ(r.status, 200);
    std::vector<std::string> lines = splitCrLf(r.body.substr(3));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], views::DescargasPage::params().reportHeader);
    dataRows.push_back(lines.size() - 2);
  }
  EXPECT_EQ(dataRows, (std::vector<size_t>{1000, 1}));
}

TEST_F(ExitsAndDischarges, SwitchKeepsEachPageAndReportsScreenOpensDischarges) {
  exitsFixture();
  dischargesFixture(0);
  UiClient c;
  signIn(c, "admin");
  openScreen(c);
  // Opened on the exits page.
  EXPECT_EQ(props.get(c.idOf("TabSalidas"), "visible"), true);
  EXPECT_EQ(props.get(c.idOf("TabDescargas"), "visible"), false);
  EXPECT_EQ(props.get(c.idOf("btnSalidas"), "pressed"), true);
  loadExits(c, false);
  loadDischarges(c);
  EXPECT_EQ(props.get(c.idOf("TabSalidas"), "visible"), false);
  ev(c, "btnSalidas", "click");
  EXPECT_EQ(props.get(c.idOf("TabDescargas"), "visible"), false);
  EXPECT_EQ(c.rows("UniDBGrid2", 0, 100)["rows"].size(), 4u);  // the discharged export among them
  Json download = UiClient::find(ev(c, "btnExportarExcelSalidas", "click"), "download");
  ASSERT_FALSE(download.is_null());
  EXPECT_EQ(download["name"], "Salidas.xlsx");
  // The exits report file: its header in field order (ASCII, so the UTF-16
  // code units' high bytes are dropped to read it).
  Json report = ev(c, "btnExportarReporteSalidas", "click");
  std::smatch link;
  const std::string message = UiClient::messages(report);
  ASSERT_TRUE(std::regex_search(message, link, std::regex("href=\"([^\"]+)\""))) << message;
  std::string bytes = c.send("GET", link[1], "").body, ascii;
  for (size_t i = 0; i < bytes.size(); i += 2) ascii += bytes[i];
  EXPECT_NE(ascii.find("\r\nPedimento,Clave,Fecha Pago,Fecha Salida,Clave Ped. R1 Nvo,Pex_Consecutivo\r\n"),
            std::string::npos)
      << ascii.substr(0, 300);
  ev(c, "btnDescargas", "click");
  EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Página 1 de 1  |  Registros: 1");
  ev(c, "btnSalidas", "click");

  // "DESCARGAS por Periodo" of the reports screen: the open exits screen
  // comes to the front on its discharges page, its rows kept.
  props.absorb(c.event("UniToolButton4", "click"));
  Json ops = ev(c, "UniBitBtn1", "click");
  EXPECT_EQ(UiClient::messages(ops),
            "Se abrirá la pantalla de Salidas, en la cual se encuentra la sección de Descargas, donde podrá "
            "localizar el botón “Exportar Todo a Reporte”\n");
  EXPECT_EQ(props.get(c.idOf("TabDescargas"), "visible"), true);
  EXPECT_EQ(props.get(c.idOf("TabSalidas"), "visible"), false);
  EXPECT_EQ(props.get(c.idOf("btnDescargas"), "pressed"), true);
  EXPECT_NE(scripts(ops).find(".setPressed(true);"), std::string::npos);
  EXPECT_EQ(c.rows("dbgDescargas", 0, 10)["rows"].size(), 1u);
}

TEST_F(ExitsAndDischarges, ReportsScreenOpensAFreshScreenOnDischarges) {
  UiClient c;
  signIn(c, "admin");
  props.absorb(c.event("UniToolButton4", "click"));
  Json ops = ev(c, "UniBitBtn1", "click");
  EXPECT_FALSE(UiClient::find(ops, "create").is_null());
  EXPECT_EQ(props.get(c.idOf("TabDescargas"), "visible"), true);
  EXPECT_EQ(props.get(c.idOf("TabSalidas"), "visible"), false);
  // Nothing loaded.
  EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Paginas:");
  EXPECT_EQ(c.rows("dbgDescargas", 0, 10)["rows"].size(), 0u);
}

// Fault: a staged load ran to its end whatever happened; the browser could
// not learn what it did nor stop it. Another request of the same session
// (as the browser's poll and its "Cancelar" are) sees the stage while the
// load holds the session, and stops the statement running.
TEST_F(StagedViews, CancelFromTheBrowserStopsTheRunningLoad) {
  fixture(20, oneComponent);
  UiClient c;
  signIn(c, "admin");
  props.absorb(c.event("btnMatUtilizado", "click"));
  ASSERT_EQ(c.send("GET", "/ui/test/set?name=slowWork&value=endless", "").status, 200);
  UiClient other;  // the same session, as the browser's polls
  other.cookie = c.cookie;
  Json idle = Json::parse(other.send("GET", "/ui/progress", "").body);
  EXPECT_EQ(idle["busy"], false);
  EXPECT_TRUE(idle["work"].is_null());

  Json answer;
  std::thread loader([&] { answer = load(c); });
  Json seen;
  eventually(
      [&] {
        seen = Json::parse(other.send("GET", "/ui/progress", "").body);
        return seen["work"].is_object() &&
               seen["work"]["stage"].get<std::string>().find("llenado") != std::string::npos;
      },
      std::chrono::seconds(30));
  EXPECT_EQ(seen["busy"], true) << seen.dump();
  EXPECT_EQ(seen["work"]["title"], "Carga de información") << seen.dump();
  EXPECT_EQ(
      seen["work"]["stage"].get<std::string>().rfind("Ejecutando el procedimiento de llenado: base de datos 1 de ", 0),
      0u)
      << seen.dump();
  EXPECT_EQ(seen["work"]["cancellable"], true);
  EXPECT_EQ(other.send("GET", "/ui/cancel", "").status, 405);
  EXPECT_EQ(Json::parse(other.send("POST", "/ui/cancel", "").body)["cancelled"], true);
  loader.join();
  expectStoppedLoad(c, answer, "Carga cancelada por el usuario.");
  EXPECT_TRUE(Json::parse(other.send("GET", "/ui/progress", "").body)["work"].is_null());

  // The connections serve again: the next load comes whole.
  ASSERT_EQ(c.send("GET", "/ui/test/set?name=slowWork&value=", "").status, 200);
  load(c);
  EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Página 1 de 1  |  Registros: 20");
}

// Fault: a load had no time bound and kept its session for as long as its
// statements ran. Past the deployment's time limit it is stopped like a
// cancel, with a Spanish message that names the limit.
TEST_F(StagedViews, TimeLimitStopsALoadWithAClearMessage) {
  fixture(20, oneComponent);
  UiClient c;
  signIn(c, "admin");
  ui::WebApplication::instance().serverModule()->LongWorkTimeLimit = 1000;
  props.absorb(c.event("btnMatUtilizado", "click"));
  ASSERT_EQ(c.send("GET", "/ui/test/set?name=slowWork&value=endless", "").status, 200);
  Json answer = load(c);
  expectStoppedLoad(c, answer,
                    "La carga excedió el tiempo máximo permitido (1 s) y se detuvo. Elija un periodo más corto o "
                    "intente de nuevo cuando el servidor esté menos ocupado.");
  ASSERT_EQ(c.send("GET", "/ui/test/set?name=slowWork&value=", "").status, 200);
  load(c);
  EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Página 1 de 1  |  Registros: 20");
}

// Fault: a session's idle time counted from the start of its last request,
// so the sweeper ended a session as soon as a load longer than the session
// time-out finished, before the browser could read what it loaded.
TEST_F(StagedViews, WorkLongerThanTheSessionTimeOutKeepsTheSession) {
  fixture(20, oneComponent);
  UiClient c;
  signIn(c, "admin");
  props.absorb(c.event("btnMatUtilizado", "click"));
  ASSERT_EQ(c.send("GET", "/ui/test/set?name=slowWork&value=2000", "").status, 200);
  load(c);
  ui::SessionManager::instance().sweep({1000, 1000});
  EXPECT_EQ(c.rows("dbgMatUtilizado", 0, 100)["rows"].size(), 20u);
  EXPECT_EQ(props.get(c.idOf("lblPagina"), "caption"), "Página 1 de 1  |  Registros: 20");
}

}  // namespace
}  // namespace orva::test
