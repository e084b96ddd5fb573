// The staged views on the demo installation, driven as a browser would:
// confirmation, the fill procedures into the user's scratch table, pages of
// 1000 rows with their label and buttons, filters on the scratch table and
// the part-file report export. Fixture rows are export invoices of May 2031
// (after the demo data) in a plant database, exploded through a small bill.
#include <regex>
#include <set>

#include "session/SessionFixture.h"
#include "shell/UiFixture.h"
#include "views/TStagedViewFrame.h"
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
  void execDb(const std::string& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "db" / (database + ".db")).c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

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

  size_t pageRows(UiClient& c) { return c.rows("dbgMatUtilizado", 0, 2000)["rows"].size(); }
};

TEST(StagedRules, PagesLabelsScratchNamesAndCsvFields) {
  EXPECT_EQ(StagedPaging::pages(0), 0);
  EXPECT_EQ(StagedPaging::pages(-5), 0);
  EXPECT_EQ(StagedPaging::pages(1000), 1);
  EXPECT_EQ(StagedPaging::pages(1001), 2);
  // Past 2^31 rows the label stays true.
  EXPECT_EQ(StagedPaging::label(2147484, StagedPaging::pages(2147483649LL), 2147483649LL),
            "Página 2147484 de 2147484  |  Registros: 2147483649");
  EXPECT_EQ(TStagedViewFrame::scratchTable("tmp_ConsSATBom", "ana]x"), "dbo.[tmp_ConsSATBomana]]x]");
  EXPECT_EQ(TStagedViewFrame::csvField("plain"), "plain");
  EXPECT_EQ(TStagedViewFrame::csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(TStagedViewFrame::csvField("5\" tubo"), "\"5\"\" tubo\"");
  EXPECT_EQ(TStagedViewFrame::csvField("a\nb"), "\"a\nb\"");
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
      {{{"Par_Descripcion", "%azul"}}, "Página 1 de 0  |  Registros: 0"},
      {{{"Pid_NoParte", "x'"}}, "Página 1 de 0  |  Registros: 0"},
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

TEST_F(StagedViews, ReportPartsAndGroupedRows) {
  // Two identical components: two grid rows per line, one exported line.
  fixture(4, oneComponent + ", " + oneComponent);
  UiClient c;
  signIn(c, "admin");
  load(c);
  EXPECT_EQ(pageRows(c), 8u);
  struct Restore {
    ~Restore() { TStagedViewFrame::reportPartRows = 1048574; }
  } restore;
  TStagedViewFrame::reportPartRows = 3;  // 4 exported lines: parts of 3 and 1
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
  // The scratch table disappears under the export: the button comes back and
  // the closing message says nothing was exported.
  execMain("DROP TABLE tmp_ConsSATBomadmin;");
  ev(c, "btnExportarReporte", "click");
  Json ops = ev(c, "tmrExportar", "timer");
  EXPECT_EQ(props.get(c.idOf("btnExportarReporte"), "enabled"), true);
  EXPECT_NE(scripts(ops).find("No hay datos para exportar."), std::string::npos) << ops.dump();
  EXPECT_NE(scripts(ops).find(".setDisabled(false);"), std::string::npos);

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

}  // namespace
}  // namespace orva::test
