// The data views on the demo installation, driven through the web framework
// as a browser would: load (mask, timer, log line), statements against
// fixture rows of a plant database, filters, clear, sort and the exports.
//
// Fixture rows live in periods after the demo data (2031) so that every
// expected row set is exactly the fixture's.
#include <regex>

#include "platform/config/DeploymentSettings.h"
#include "session/SessionFixture.h"
#include "shell/UiFixture.h"
#include "views/DataViewGrid.h"
#include "views/TDataViewFrame.h"

namespace orva::test {
namespace {

using views::DataViewGrid;
using views::TDataViewFrame;

std::vector<std::string> column(const Json& rows, int index) {
  std::vector<std::string> out;
  for (const auto& r : rows["rows"]) out.push_back(r[index].get<std::string>());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// UTF-16LE bytes as UTF-8 (the report files hold only BMP characters).
std::string fromUtf16Le(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, p - start));
    start = p + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

class ViewScreens : public UiFixture {
 protected:
  // Opens a screen from the tool bar, presses "Cargar información" with the
  // given control values and fires the load timer. Returns the timer's ops.
  Json load(UiClient& c, const std::string& toolButton, Json values = Json::object()) {
    if (!c.knows("btnCargarInfo") || !opened_.count(toolButton)) {
      Json ops = c.event(toolButton, "click");
      Json created = UiClient::find(ops, "create");
      EXPECT_FALSE(created.is_null()) << ops.dump();
      if (!created.is_null()) lastTab = created["node"]["id"];
      opened_.insert(toolButton);
    }
    Json click = c.event("btnCargarInfo", "click", Json::object(), values);
    lastClick = click;
    return c.event("UniTimer1", "timer");
  }

  Json filter(UiClient& c, const std::string& grid, Json values) {
    return c.event(grid, "filter", {{"values", values}});
  }

  // The bytes of a file the session serves.
  std::string fetch(UiClient& c, const std::string& url) {
    ui::HttpResponse r = c.send("GET", url, "");
    EXPECT_EQ(r.status, 200) << url;
    return r.body;
  }

  Json lastClick;
  std::string lastTab;  // id of the tab the last load opened
  std::set<std::string> opened_;
};

// ---------------------------------------------------------------------------
// Pure rules

TEST(ViewRules, FilterStatementBindsEveryConditionAndEscapesWildcards) {
  std::vector<ui::GridColumn> columns = {
      {"Pedimento", "Pedimento", 100, "text", "", ""},
      {"Descripcion", "Descripción", 100, "text", "", ""},
      {"FechaPago", "Fecha Pago", 100, "date", "DD/MM/YYYY", ""},
      {"Oculto", "Sin filtro", 100, "", "", ""},
  };
  std::map<std::string, std::string> values = {
      {"Pedimento", "47'0_1%"}, {"Descripcion", "a[b]!c"}, {"FechaPago", "2031-03-31"}, {"Oculto", "x"}};
  auto valueOf = [&](const std::string& f) { return values[f]; };
  views::FilterStatement s = DataViewGrid::filterStatement("SELECT * FROM (x) AS Tabla ", "Pedimento <> ''", columns,
                                                           valueOf, {"Descripcion"}, {"FechaPago"});
  EXPECT_EQ(s.sql,
            "SELECT * FROM (x) AS Tabla  WHERE Pedimento <> ''  AND Pedimento LIKE :Filtro1 ESCAPE '!' AND "
            "Descripcion LIKE :Filtro2 ESCAPE '!' AND CONVERT(VARCHAR(10), FechaPago, 23) LIKE :Filtro3 ESCAPE '!'");
  ASSERT_EQ(s.params.size(), 3u);
  EXPECT_EQ(s.params[0].second, "47'0!_1!%%");
  EXPECT_EQ(s.params[1].second, "%a![b]!!c%");
  EXPECT_EQ(s.params[2].second, "2031-03-31%");

  // No value, no date and a text that is no date add nothing; the base stays.
  values = {{"Pedimento", ""}, {"Descripcion", ""}, {"FechaPago", "31/03/2031"}};
  s = DataViewGrid::filterStatement("S", "Pim_Consecutivo > 0", columns, valueOf, {}, {"FechaPago"});
  EXPECT_EQ(s.sql, "S WHERE Pim_Consecutivo > 0 ");
  EXPECT_TRUE(s.params.empty());
}

TEST(ViewRules, DefaultStartAndReportFileName) {
  struct Case {
    db::DateTime today, section, expected;
  } cases[] = {
      // Section start six years back: five years back instead.
      {db::DateTime::fromDate(2026, 12, 15), db::DateTime::fromDate(2020, 12, 15),
       db::DateTime::fromDate(2021, 12, 15)},
      // Two years back: the section start.
      {db::DateTime::fromDate(2026, 12, 15), db::DateTime::fromDate(2024, 12, 1), db::DateTime::fromDate(2024, 12, 1)},
      // Exactly 60 months back is on the limit: kept.
      {db::DateTime::fromDate(2026, 12, 15), db::DateTime::fromDate(2021, 12, 15),
       db::DateTime::fromDate(2021, 12, 15)},
      // One day before the limit: the limit.
      {db::DateTime::fromDate(2026, 12, 15), db::DateTime::fromDate(2021, 12, 14),
       db::DateTime::fromDate(2021, 12, 15)},
      // A leap day has no twin five years back: the month's last day.
      {db::DateTime::fromDate(2028, 2, 29), db::DateTime::fromDate(2000, 1, 1), db::DateTime::fromDate(2023, 2, 28)},
  };
  for (const auto& k : cases)
    EXPECT_EQ(TDataViewFrame::defaultStart(k.today, k.section, 60), k.expected) << k.section.toDateString();

  db::DateTime at{2031, 3, 5, 7, 8, 9, 0};
  EXPECT_EQ(DataViewGrid::reportFileName("OrvaAnexo24Productos", "MDN", at),
            "OrvaAnexo24ProductosMDN20310305_070809.CSV");
  // A short name with a path separator stays inside the cache folder.
  EXPECT_EQ(DataViewGrid::reportFileName("OrvaAnexo24Entradas", "A/B", at).find('/'), std::string::npos);
}

// ---------------------------------------------------------------------------
// The statements the view queries hold before their first load, over the
// session's own database.

class ViewQueries : public SessionFixture {};

TEST_F(ViewQueries, StatementsBeforeTheFirstLoadRunOnTheSessionDatabase) {
  startModule();
  execMain(
      "INSERT INTO Ca_Parte (Par_Consecutivo, Par_NoParte, Par_DescripcionEsp, Tim_Clave, Par_Activo) VALUES "
      "(1, 'ZQ-1', 'Caja, chica', 'PT', 'N'), (2, '', 'Sin número', 'PT', 'S'), (3, 'ZQ-3', 'Resina', 'MP', 'S');"
      "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, Pim_FechaPago, "
      "Pim_Estatus, Pim_Equipo) VALUES (1, '240', '1234', 'A1', 'AF', '2031-01-02 00:00:00', 'A', NULL),"
      "(2, '240', '1234', 'A2', 'F5', '2031-01-03 00:00:00', 'A', NULL),"
      "(3, '240', '1234', 'A3', 'IN', '2031-01-03 00:00:00', 'D', NULL);"
      "INSERT INTO Di_PedimentoDet (Pid_Consecutivo, Pim_Consecutivo, Pid_Descripcion, Pid_Cantidad, Med_Clave, "
      "Fra_Fraccion) VALUES (1, 1, 'Torno, CNC', 1, 'PZA', '8458110199'), (2, 2, 'Molde', 2, 'PZA', '84807101');");
  session::TUniMainModule m(server.get());
  m.UniGUIMainModuleCreate();
  struct Case {
    db::Query* query;
    const char* firstField;
    std::vector<std::string> firstColumn;
  } cases[] = {
      // Part number not empty, every active state, commas kept.
      {&m.qryCa_Productos, "Par_NoParte", {"ZQ-1"}},
      {&m.qryCa_Materiales, "Par_NoParte", {"ZQ-3"}},
      {&m.qryEntradas, "PedimentoCompl", {"240-1234-A1", "240-1234-A2"}},
      {&m.qryEntradasActivoFijo, "Pedimento", {"240-1234-A1"}},
      {&m.qrySalidasActivoFijo, "Pedimento", {"240-1234-A2"}},
  };
  for (auto& k : cases) {
    k.query->open();
    std::vector<std::string> values;
    for (; !k.query->eof(); k.query->next()) values.push_back(k.query->fieldByName(k.firstField).asString());
    EXPECT_EQ(sorted(values), k.firstColumn) << k.query->sql();
  }
  m.qryCa_Productos.first();
  EXPECT_EQ(m.qryCa_Productos.fieldByName("Par_DescripcionEsp").asString(), "Caja, chica");
  m.qryEntradasActivoFijo.first();
  EXPECT_EQ(m.qryEntradasActivoFijo.fieldByName("Nico").asString(), "99");
}

// ---------------------------------------------------------------------------
// Products and materials

class ViewCatalogs : public ViewScreens {
 protected:
  void SetUp() override {
    ViewScreens::SetUp();
    execDb("ORVAP_PlantaNorte",
           "INSERT INTO Ca_FArancelaria (Fra_Fraccion, Pai_Clave, Med_Clave) VALUES "
           "('9988776601', 'MEX', 'PZA'), ('99887766', 'MEX', 'KG'), ('9988776601', 'USA', 'EA');"
           "INSERT INTO Ca_Parte (Par_Consecutivo, Par_NoParte, Par_DescripcionEsp, Tim_Clave, Par_Activo) VALUES "
           "(900001, 'ZQ-PT1', 'Caja, grande' || char(13) || char(10) || 'roja', 'PT', 'S'),"
           "(900002, 'ZQ-SUB1', 'Subensamble', 'SUB', NULL),"
           "(900003, 'ZQ-MP1', 'Resina' || char(10) || 'azul', 'MP', 'S'),"
           "(900004, 'ZQ-MP2', 'Tornillo', 'EMP', 'N'),"
           "(900005, 'ZQ-EQ1', 'Prensa', 'EQ', 'S'),"
           "(900006, 'ZQ-NT1', 'Sin tipo', NULL, 'S'),"
           "(900007, 'ZQ-CONT1', 'Contenedor', 'CONT', 'S');"
           "INSERT INTO Ca_ParteFraccion (Par_Consecutivo, Fra_Fraccion, Pai_Clave, Tfr_Clave) VALUES "
           "(900001, '9988776601', 'MEX', 'No Aplica'), (900001, '99887766', 'MEX', 'PROSEC'),"
           "(900003, '99887766', 'MEX', 'No Aplica'), (900003, '9988776601', 'USA', 'No Aplica'),"
           "(900004, '99887766', 'MEX', 'No Aplica'), (900004, '9988776601', 'MEX', 'No Aplica');");
  }
};

TEST_F(ViewCatalogs, TypesActivePartsClassificationsAndCleanDescriptions) {
  UiClient c;
  signIn(c, "admin");
  // Products: active parts only (the box starts checked).
  Json ops = load(c, "UniToolButton3");
  EXPECT_EQ(UiClient::messages(ops), "");
  filter(c, "dbgProductos", {{"Par_NoParte", "ZQ-"}});
  Json rows = c.rows("dbgProductos", 0, 100);
  ASSERT_EQ(rows["rows"].size(), 1u) << rows.dump();
  EXPECT_EQ(rows["rows"][0], Json::array({"ZQ-PT1", "Caja granderoja", "PT", "99887766", "01", "PZA"}));

  // The box acts on the next load only: filtering keeps the last load.
  filter(c, "dbgProductos", {{"Par_NoParte", "zq-"}});
  c.event("chkSoloActivas", "change", Json::object(), {{"chkSoloActivas", false}});
  filter(c, "dbgProductos", {{"Par_NoParte", "ZQ-"}});
  EXPECT_EQ(c.rows("dbgProductos", 0, 100)["rows"].size(), 1u);
  load(c, "UniToolButton3");
  filter(c, "dbgProductos", {{"Par_NoParte", "ZQ-"}});
  EXPECT_EQ(sorted(column(c.rows("dbgProductos", 0, 100), 0)), (std::vector<std::string>{"ZQ-PT1", "ZQ-SUB1"}));

  // Materials: every other type but equipment, tools, machinery, spare
  // parts and containers; a part without type nowhere; 8 digits, no Nico.
  load(c, "UniToolButton1", {{"chkSoloActivas", false}});
  filter(c, "dbgMateriales", {{"Par_NoParte", "ZQ-"}});
  rows = c.rows("dbgMateriales", 0, 100);
  std::map<std::string, Json> byPart;
  for (const auto& r : rows["rows"]) byPart[r[0]] = r;
  ASSERT_EQ(byPart.size(), 2u) << rows.dump();
  EXPECT_EQ(byPart["ZQ-MP1"], Json::array({"ZQ-MP1", "Resinaazul", "MP", "99887766", "", "KG"}));
  // Two Mexican classifications: one row each.
  EXPECT_EQ(rows["rows"].size(), 3u);
  // The description filter matches anywhere; the part number from the start.
  filter(c, "dbgMateriales", {{"Par_DescripcionEsp", "azul"}});
  EXPECT_EQ(column(c.rows("dbgMateriales", 0, 100), 0), std::vector<std::string>{"ZQ-MP1"});
  filter(c, "dbgMateriales", {{"Par_NoParte", "MP1"}, {"Par_DescripcionEsp", ""}});
  EXPECT_EQ(c.rows("dbgMateriales", 0, 100)["total"], 0);

  // Closing the tab closes the query: a new materials tab has nothing loaded.
  ASSERT_FALSE(lastTab.empty());
  c.event("UniPageControlPantallas", "closetab", {{"tab", lastTab}});
  ops = c.event("UniToolButton1", "click");
  ASSERT_FALSE(UiClient::find(ops, "create").is_null());
  ops = c.event("btnExportarReporte", "click");
  EXPECT_EQ(UiClient::messages(ops), "Deberá cargar Información antes de exportar todo a reporte.\n");
  EXPECT_EQ(c.rows("dbgMateriales", 0, 10)["total"], 0);
}

// ---------------------------------------------------------------------------
// Entries

class ViewEntries : public ViewScreens {
 protected:
  void SetUp() override {
    ViewScreens::SetUp();
    // Folio, key, new key, payment, R1 payment, entry, status, equipment.
    execDb(
        "ORVAP_PlantaNorte",
        "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, "
        "ClP_PedR1Nvo, Pim_FechaPago, Pim_FechaPagoR1, Pim_FechaEntrada, Pim_Estatus, Pim_Equipo) VALUES "
        "(910001, '470', '3999', 'Z%0001', 'IN', NULL, '2031-03-10 00:00:00', NULL, '2031-03-09 17:45:00', 'A', NULL),"
        "(910002, '470', '3999', 'Z''0004', 'R1', 'IN', '2031-02-01 00:00:00', '2031-03-15 00:00:00', "
        "'2031-01-30 00:00:00', 'A', 'N'),"
        "(910003, '470', '3999', 'ZX0005', 'R1', 'F4', '2031-02-01 00:00:00', '2031-03-15 00:00:00', NULL, 'A', 'N'),"
        "(910004, '470', '3999', 'ZX0006', 'R1', 'IN', '2031-03-15 00:00:00', '2031-04-05 00:00:00', NULL, 'A', 'N'),"
        "(910005, '470', '3999', 'ZA0003', 'A1', NULL, '2031-03-31 00:00:00', NULL, NULL, 'A', 'N'),"
        "(910006, '470', '3999', 'ZX0007', 'IN', NULL, '2031-03-31 08:30:00', NULL, NULL, 'A', 'N'),"
        "(910007, '470', '3999', 'ZX0008', 'IN', NULL, '2031-03-12 00:00:00', NULL, NULL, 'R', 'N'),"
        "(910008, '470', '3999', 'ZX0009', 'IN', NULL, '2031-03-12 00:00:00', NULL, NULL, 'D', 'N'),"
        "(910009, '470', '3999', 'ZX0010', 'V1', NULL, '2031-03-12 00:00:00', NULL, NULL, 'A', 'S'),"
        "(910010, '470', '3999', 'ZX0011', 'AF', NULL, '2031-03-12 00:00:00', NULL, NULL, 'A', 'N'),"
        "(910011, '470', '3999', 'Z_0002', 'IN', NULL, '2031-03-01 00:00:00', NULL, NULL, 'A', 'N'),"
        "(910012, '470', '3999', 'Z,0012', 'F4', NULL, '2031-03-20 00:00:00', NULL, NULL, 'A', 'N'),"
        "(910013, '470', '3999', 'ZX0013', 'V1', NULL, '2031-04-01 00:00:00', NULL, NULL, 'A', 'N');");
    execMain("UPDATE Ca_Cliente SET Cli_FechaIniApartadoC = '2031-03-01 00:00:00'");
  }

  Json period(const char* start, const char* end) { return {{"cbFechaIni", start}, {"cbFecha", end}}; }
};

TEST_F(ViewEntries, PeriodKeysStatusesAndRectifications) {
  UiClient c;
  signIn(c, "admin");
  Json ops = load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  EXPECT_EQ(UiClient::messages(ops), "");
  Json rows = c.rows("dbgEntradas", 0, 100);
  std::map<std::string, Json> byFolio;
  for (const auto& r : rows["rows"]) byFolio[r[0]] = r;
  // A1 and F4 are left out by the key lists; so is ZX0005 (R1 to F4); R/D,
  // equipment, AF and a payment at 08:30 of the last day are not listed.
  // "Z,0012" is F4: left out as well.
  EXPECT_EQ(rows["total"], 3) << rows.dump();
  ASSERT_EQ(byFolio.size(), 3u) << rows.dump();
  // Pedimento, Clave, Clave Nva (R1), Fecha Entrada, Fecha Pago, Pim_Consecutivo
  EXPECT_EQ(byFolio["470-3999-Z%0001"],
            Json::array({"470-3999-Z%0001", "IN", "", "09/03/2031", "10/03/2031", "910001"}));
  EXPECT_EQ(byFolio["470-3999-Z'0004"],
            Json::array({"470-3999-Z'0004", "R1", "IN", "30/01/2031", "15/03/2031", "910002"}));
  EXPECT_EQ(byFolio["470-3999-Z_0002"], Json::array({"470-3999-Z_0002", "IN", "", "", "01/03/2031", "910011"}));
  EXPECT_FALSE(byFolio.count("470-3999-ZX0006")) << "R1 paid again after the period";

  // The end date at 00:00 is included: an A1 is excluded, so use an IN.
  execDb("ORVAP_PlantaNorte", "UPDATE Di_Pedimento SET ClP_Clave = 'IN' WHERE Pim_Consecutivo IN (910005, 910012)");
  load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  rows = c.rows("dbgEntradas", 0, 100);
  EXPECT_EQ(sorted(column(rows, 0)), (std::vector<std::string>{"470-3999-Z%0001", "470-3999-Z'0004", "470-3999-Z,0012",
                                                               "470-3999-ZA0003", "470-3999-Z_0002"}));

  struct Case {
    Json values;
    std::vector<std::string> folios;
  } cases[] = {
      {{{"PedimentoCompl", "470-3999-Z'"}}, {"470-3999-Z'0004"}},
      // "%" and "_" typed by the user match themselves only.
      {{{"PedimentoCompl", "470-3999-Z%"}}, {"470-3999-Z%0001"}},
      {{{"PedimentoCompl", "470-3999-Z_"}}, {"470-3999-Z_0002"}},
      // Letter case as the database's collation: ignored.
      {{{"PedimentoCompl", "470-3999-za"}}, {"470-3999-ZA0003"}},
      // Starts with, not contains.
      {{{"PedimentoCompl", "0001"}}, {}},
      {{{"PedimentoCompl", ""}, {"ClP_Clave", "R1"}}, {"470-3999-Z'0004"}},
      {{{"ClP_Clave", ""}, {"ClP_PedR1Nvo", "I"}}, {"470-3999-Z'0004"}},
      // Dates: the whole day, whatever the time; the R1's own payment date.
      {{{"ClP_PedR1Nvo", ""}, {"Pim_FechaEntrada", "2031-03-09"}}, {"470-3999-Z%0001"}},
      {{{"Pim_FechaEntrada", ""}, {"Pim_FechaPago", "2031-03-15"}}, {"470-3999-Z'0004"}},
      {{{"Pim_FechaPago", "2031-03-31"}}, {"470-3999-ZA0003"}},
      {{{"Pim_FechaPago", "2031-03-02"}}, {}},
      {{{"Pim_FechaPago", ""}},
       {"470-3999-Z%0001", "470-3999-Z'0004", "470-3999-Z,0012", "470-3999-ZA0003", "470-3999-Z_0002"}},
  };
  for (const auto& k : cases) {
    ops = filter(c, "dbgEntradas", k.values);
    EXPECT_EQ(UiClient::messages(ops), "") << k.values.dump();
    EXPECT_EQ(sorted(column(c.rows("dbgEntradas", 0, 100), 0)), sorted(k.folios)) << k.values.dump();
  }

  // Clear after a filter: the last load again. Sort: by the payment date.
  filter(c, "dbgEntradas", {{"ClP_Clave", "R1"}});
  c.event("dbgEntradas", "clearfilters");
  EXPECT_EQ(c.rows("dbgEntradas", 0, 100)["total"], 5);
  c.event("dbgEntradas", "sort", {{"field", "Pim_FechaPago"}, {"dir", "desc"}});
  EXPECT_EQ(column(c.rows("dbgEntradas", 0, 100), 4),
            (std::vector<std::string>{"31/03/2031", "20/03/2031", "15/03/2031", "10/03/2031", "01/03/2031"}));
}

TEST_F(ViewEntries, MinimumStartDateMaskTimerAndLogLine) {
  UiClient c;
  signIn(c, "aduanas");
  Json ops = c.event("UniToolButton8", "click");
  // Default period: the section start (in the future here) and today.
  std::string created = UiClient::find(ops, "create").dump();
  EXPECT_NE(created.find("\"value\":\"2031-03-01\""), std::string::npos);

  // One day before the section start: the message, nothing else.
  ops = c.event("btnCargarInfo", "click", Json::object(), period("2031-02-28", "2031-03-31"));
  EXPECT_EQ(UiClient::messages(ops),
            "La fecha inicial no puede ser anterior a 01/03/2031, según la configuración del sistema.\n");
  EXPECT_TRUE(UiClient::find(ops, "mask").is_null());
  EXPECT_TRUE(UiClient::find(ops, "update", c.idOf("UniTimer1")).is_null());

  // On the boundary: button disabled, mask, timer armed, log line written.
  ops = c.event("btnCargarInfo", "click", Json::object(), period("2031-03-01", "2031-03-31"));
  EXPECT_EQ(UiClient::messages(ops), "");
  Json mask = UiClient::find(ops, "mask");
  ASSERT_FALSE(mask.is_null());
  EXPECT_EQ(mask["text"], "Cargando información de ENTRADAS... Por favor, espere.");
  EXPECT_EQ(UiClient::find(ops, "update", c.idOf("btnCargarInfo"))["props"]["enabled"], false);
  Json timer = UiClient::find(ops, "update", c.idOf("UniTimer1"));
  EXPECT_EQ(timer["props"]["enabled"], true);
  std::ifstream log(folder / "ORVAPradel24.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find(": El usuario de aduanas accedió al módulo de entradas, con el período seleccionado: del "
                      "'01/03/2031' al '31/03/2031' \r\n"),
            std::string::npos)
      << text;
  // A second click while the timer is armed logs nothing more.
  c.event("btnCargarInfo", "click");
  std::ifstream again(folder / "ORVAPradel24.log");
  std::string text2((std::istreambuf_iterator<char>(again)), {});
  EXPECT_EQ(text2, text);

  ops = c.event("UniTimer1", "timer");
  EXPECT_FALSE(UiClient::find(ops, "unmask").is_null());
  EXPECT_EQ(UiClient::find(ops, "update", c.idOf("btnCargarInfo"))["props"]["enabled"], true);
  EXPECT_EQ(UiClient::find(ops, "update", c.idOf("UniTimer1"))["props"]["enabled"], false);
  EXPECT_EQ(c.rows("dbgEntradas", 0, 10)["total"], 3);

  // A failing load: the framework's error box, and still unmasked and enabled.
  execDb("ORVAP_PlantaSur", "DROP TABLE Di_Pedimento");
  c.event("btnCargarInfo", "click");
  ops = c.event("UniTimer1", "timer");
  EXPECT_NE(UiClient::messages(ops), "");
  EXPECT_FALSE(UiClient::find(ops, "unmask").is_null());
  EXPECT_EQ(UiClient::find(ops, "update", c.idOf("btnCargarInfo"))["props"]["enabled"], true);
}

TEST_F(ViewEntries, ReportExportBytesAndGridExports) {
  UiClient c;
  signIn(c, "admin");
  c.event("UniToolButton8", "click");
  opened_.insert("UniToolButton8");
  // Before any load.
  Json ops = c.event("btnExportarReporte", "click");
  EXPECT_EQ(UiClient::messages(ops), "Deberá cargar Información antes de exportar todo a reporte.\n");
  ops = c.event("btnExportarExcel", "click");
  EXPECT_TRUE(UiClient::find(ops, "download").is_null());

  execDb("ORVAP_PlantaNorte", "UPDATE Di_Pedimento SET ClP_Clave = 'IN' WHERE Pim_Consecutivo = 910012");
  load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  c.event("dbgEntradas", "sort", {{"field", "Pim_Consecutivo"}, {"dir", "asc"}});
  ops = c.event("btnExportarReporte", "click");
  const std::string message = UiClient::messages(ops);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(message, m,
                       std::regex("El archivo CSV ha sido generado \\((OrvaAnexo24EntradasMDN\\d{8}_\\d{6}\\.CSV)\\), "
                                  "lo podra descargar de: <a href=\"(/ui/cache/[0-9a-f]{32}/)([^\"]+)\" "
                                  "target=new>Aqui</a>\n")))
      << message;
  EXPECT_EQ(m[1].str(), m[3].str());
  const std::string bytes = fetch(c, m[2].str() + m[3].str());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "no byte order mark";
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
  std::vector<std::string> lines = splitCrLf(fromUtf16Le(bytes));
  ASSERT_EQ(lines.size(), 2u + 4u);
  EXPECT_EQ(lines[0].rfind(
                "Información aduanera de entradas, Contribuyente: Manufacturas Demo del Norte, S.A. de C.V., RFC: ", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1], "Pedimento,Clave,Fecha Pago,Fecha Entrada,Calve Ped R1 Nvo,Pim_Consecutivo");
  EXPECT_EQ(lines[2], "470-3999-Z%0001,IN,2031-03-10 00:00:00,2031-03-09 17:45:00,,910001");
  EXPECT_EQ(lines[3], "470-3999-Z'0004,R1,2031-03-15 00:00:00,2031-01-30 00:00:00,IN,910002");
  EXPECT_EQ(lines[4], "470-3999-Z_0002,IN,2031-03-01 00:00:00,,,910011");
  // The comma of the folio is written as it is: that line has one field more.
  EXPECT_EQ(lines[5], "470-3999-Z,0012,IN,2031-03-20 00:00:00,,,910012");

  // Excel: title, header and values as the grid shows them.
  ops = c.event("btnExportarExcel", "click");
  Json download = UiClient::find(ops, "download");
  ASSERT_FALSE(download.is_null()) << ops.dump();
  EXPECT_EQ(download["name"], "Entradas.xlsx");
  const std::filesystem::path xlsx = tmp.path() / "Entradas.xlsx";
  {
    std::ofstream out(xlsx, std::ios::binary);
    out << fetch(c, download["url"]);
  }
  std::string sheet;
  runCommand("unzip -p '" + xlsx.string() + "' xl/worksheets/sheet1.xml xl/sharedStrings.xml", &sheet);
  EXPECT_NE(sheet.find("Información aduanera de entradas, Contribuyente: Manufacturas Demo del Norte"),
            std::string::npos);
  EXPECT_NE(sheet.find("<t>470-3999-Z'0004</t>"), std::string::npos) << sheet.substr(0, 2000);
  // Dates are real Excel dates: 10/03/2031 is day 47917.
  EXPECT_NE(sheet.find("<c r=\"E3\" s=\"3\"><v>47917</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("Clave Nva (R1)"), std::string::npos);

  // CSV: UTF-8 with its mark, dates as the grid shows them.
  ops = c.event("btnExportarCSV", "click");
  download = UiClient::find(ops, "download");
  ASSERT_FALSE(download.is_null()) << ops.dump();
  EXPECT_EQ(download["name"], "Entradas.csv");
  std::string csv = fetch(c, download["url"]);
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_NE(csv.find("\"470-3999-Z,0012\",IN,,,20/03/2031,910012\r\n"), std::string::npos) << csv;

  // A cache file goes only to the session that wrote it: another session
  // asking for this very address, or a browser without one, gets nothing.
  const std::string url = download["url"];
  UiClient other;
  other.open();
  ASSERT_FALSE(other.cookie.empty());
  EXPECT_EQ(other.send("GET", url, "").status, 404);
  UiClient anonymous;
  EXPECT_EQ(anonymous.send("GET", url, "").status, 404);
  EXPECT_EQ(c.send("GET", url, "").status, 200);  // still there for its owner
}

// Regression: on a full disk an export was cut mid-row and still handed out.
// The session's files fail after 100 bytes: each export of the screen shows
// the error box, offers no download and leaves nothing in the cache.
TEST_F(ViewEntries, FullDiskExportsShowTheErrorAndLeaveNoFile) {
  *cacheWriteFault = base::WriteFault{100, ENOSPC};
  UiClient c;
  signIn(c, "admin");
  load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  for (const char* button : {"btnExportarExcel", "btnExportarCSV", "btnExportarReporte"}) {
    SCOPED_TRACE(button);
    Json ops = c.event(button, "click");
    EXPECT_EQ(UiClient::messages(ops).rfind("No fue posible completar la operación.", 0), 0u) << ops.dump();
    EXPECT_TRUE(UiClient::find(ops, "download").is_null());
    EXPECT_EQ(UiClient::messages(ops).find("Aqui"), std::string::npos);
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{});
  }
}

// The disk fills up while an export is well under way (thousands of rows
// written; for the text exports the first 64 KB already on the disk): the
// screen shows the error box, offers no download, and the cut file is gone
// from the cache.
TEST_F(ViewEntries, DiskFullAfterRowsWereWrittenHandsOutNoFile) {
  execDb("ORVAP_PlantaNorte",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
         "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, "
         "Pim_FechaPago, Pim_Estatus, Pim_Equipo) "
         "SELECT 930000 + i, '470', '3999', 'ZC' || i, 'IN', '2031-03-10 00:00:00', 'A', 'N' FROM n");
  UiClient c;
  signIn(c, "admin");
  load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  ASSERT_GT(c.rows("dbgEntradas", 0, 10)["total"].get<int>(), 5000);
  struct Case {
    const char* button;
    std::uint64_t failAfter;  // bytes; the workbook is written whole, then measured
  } cases[] = {{"btnExportarExcel", 10'000}, {"btnExportarCSV", 100'000}, {"btnExportarReporte", 100'000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.button);
    (*lastSession)->setCacheWriteFault(base::WriteFault{k.failAfter, ENOSPC});
    Json ops = c.event(k.button, "click");
    EXPECT_EQ(UiClient::messages(ops).rfind("No fue posible completar la operación.", 0), 0u) << ops.dump();
    EXPECT_TRUE(UiClient::find(ops, "download").is_null());
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{});
  }
}

// Every file handed out carries its origin: a sidecar beside it, a line of the
// files log with its SHA-256 for every user, and for a logged user a line of
// the activity log. The file's own bytes are not touched.
TEST_F(ViewEntries, ASessionHoldsNoMoreRowsThanTheDeploymentAllows) {
  // 200 entries in April on top of March's.
  execDb("ORVAP_PlantaNorte",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
         "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, "
         "Pim_FechaPago, Pim_Estatus, Pim_Equipo) "
         "SELECT 920000 + i, '470', '3999', 'ZB' || i, 'IN', '2031-04-10 00:00:00', 'A', 'N' FROM n");
  config::DeploymentSettings settings = config::DeploymentSettings::current();
  settings.sessionMaxRows = 150;
  config::DeploymentSettings::setCurrent(settings);
  UiClient c;
  signIn(c, "admin");
  Json ops = load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  EXPECT_EQ(UiClient::messages(ops), "");
  EXPECT_EQ(c.rows("dbgEntradas", 0, 10)["total"], 3);

  // Past the budget: the message, an empty grid, and the screen still usable.
  ops = load(c, "UniToolButton8", period("2031-03-01", "2031-04-30"));
  EXPECT_EQ(UiClient::messages(ops),
            "La consulta excede el máximo de 150 registros que puede tener abierta una sesión; acote el periodo o "
            "cierre otras pantallas.\n");
  EXPECT_FALSE(UiClient::find(ops, "unmask").is_null());
  EXPECT_EQ(c.rows("dbgEntradas", 0, 10)["total"], 0);
  ops = load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  EXPECT_EQ(UiClient::messages(ops), "");
  EXPECT_EQ(c.rows("dbgEntradas", 0, 10)["total"], 3);

  // Unset: no limit.
  settings.sessionMaxRows = 0;
  config::DeploymentSettings::setCurrent(settings);
  ui::WebApplication::instance().terminate();
  UiClient d;
  signIn(d, "admin");
  opened_.clear();
  ops = load(d, "UniToolButton8", period("2031-03-01", "2031-04-30"));
  EXPECT_EQ(UiClient::messages(ops), "");
  // April's 200, and six fixture entries of March and April.
  EXPECT_EQ(d.rows("dbgEntradas", 0, 10)["total"], 206);
}

TEST_F(ViewEntries, EveryHandedOutFileRecordsWhereItComesFrom) {
  UiClient c;
  signIn(c, "aduanas");  // a user whose activity is logged
  c.event("UniToolButton8", "click");
  opened_.insert("UniToolButton8");
  load(c, "UniToolButton8", period("2031-03-01", "2031-03-31"));
  filter(c, "dbgEntradas", {{"ClP_Clave", "IN"}});

  std::vector<std::pair<std::string, std::string>> handedOut;  // url, bytes
  Json download = UiClient::find(c.event("btnExportarCSV", "click"), "download");
  ASSERT_FALSE(download.is_null());
  handedOut.emplace_back(download["url"], fetch(c, download["url"]));
  std::smatch m;
  const std::string message = UiClient::messages(c.event("btnExportarReporte", "click"));
  ASSERT_TRUE(std::regex_search(message, m, std::regex("href=\"([^\"]+)\"")));
  handedOut.emplace_back(m[1], fetch(c, m[1]));

  const std::string filesLog = readFile(folder / "ORVAPradel24-archivos.log");
  const std::string activity = readFile(folder / "ORVAPradel24.log");
  int rowsOfFirst = -1;
  for (const auto& [url, bytes] : handedOut) {
    writeFile(tmp.path() / "copia", bytes);
    std::string sum;
    ASSERT_EQ(runCommand("sha256sum " + (tmp.path() / "copia").string(), &sum), 0);
    const std::string sha = sum.substr(0, 64);
    const Json origin = Json::parse(fetch(c, url + ".origen.json"));
    EXPECT_EQ(origin["sha256"], sha) << url;
    EXPECT_EQ(origin["bytes"], bytes.size());
    EXPECT_EQ(origin["usuario"], "aduanas");
    EXPECT_EQ(origin["base_datos"], "ORVAP_main");
    const int rows = origin["registros"];
    EXPECT_GT(rows, 0) << origin.dump();
    if (url == handedOut.front().first) rowsOfFirst = rows;
    EXPECT_EQ(rows, rowsOfFirst) << "both files hold the filtered rows";
    EXPECT_NE(origin["origen"].get<std::string>().find("Información aduanera de entradas"), std::string::npos);
    EXPECT_EQ(origin["parametros"]["Carga"],
              "accedió al módulo de entradas, con el período seleccionado: del '01/03/2031' al '31/03/2031'");
    EXPECT_EQ(origin["parametros"]["Filtro Clave"], "IN");
    EXPECT_LE(origin["inicio"].get<std::string>(), origin["fin"].get<std::string>());
    EXPECT_NE(filesLog.find("\"sha256\":\"" + sha + "\""), std::string::npos) << filesLog;
    EXPECT_NE(activity.find("El usuario de aduanas generó el archivo " + origin["archivo"].get<std::string>() + " (" +
                            std::to_string(rows) + " registros, SHA-256 " + sha.substr(0, 16) + ")"),
              std::string::npos)
        << activity;
  }
}

// ---------------------------------------------------------------------------
// Fixed assets

class ViewFixedAssets : public ViewScreens {
 protected:
  void SetUp() override {
    ViewScreens::SetUp();
    execDb("ORVAP_PlantaNorte",
           "INSERT INTO Di_Pedimento (Pim_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pim_Folio, ClP_Clave, "
           "ClP_PedR1Nvo, Pim_FechaPago, Pim_FechaEntrada, Pim_Estatus, Pim_Equipo) VALUES "
           "(920001, '240', '1234', 'AF0001', 'AF', NULL, '2031-05-10 00:00:00', '2031-05-08 00:00:00', 'A', 'N'),"
           "(920002, '240', '1234', 'AF0002', 'V1', NULL, '2031-05-11 00:00:00', '2031-05-11 00:00:00', 'A', 'S'),"
           "(920003, '240', '1234', 'AF0003', 'V1', NULL, '2031-05-11 00:00:00', '2031-05-11 00:00:00', 'A', NULL),"
           "(920004, '240', '1234', 'AF0004', 'R1', 'H3', '2031-05-12 00:00:00', '2031-05-12 00:00:00', 'A', 'N'),"
           "(920005, '240', '1234', 'AF0005', 'F5', NULL, '2031-05-13 00:00:00', '2031-05-02 00:00:00', 'A', 'N'),"
           "(920006, '240', '1234', 'AF0006', 'AF', NULL, '2031-05-13 00:00:00', '2031-05-02 00:00:00', 'R', 'N');"
           "INSERT INTO Di_PedimentoDet (Pid_Consecutivo, Pim_Consecutivo, Pid_Descripcion, Pid_Cantidad, Med_Clave, "
           "Fra_Fraccion) VALUES "
           "(930001, 920001, 'Torno, CNC' || char(13) || char(10) || 'horizontal', 2.5, 'PZA', '8458110199'),"
           "(930002, 920002, 'Montacargas', 0.12345678, 'PZA', '84272001'),"
           "(930003, 920003, 'Sin equipo', 1, 'PZA', '84272001'),"
           "(930004, 920004, 'Compresor', 3, 'PZA', '8414801599'),"
           "(930005, 920005, 'Molde retornado', 7, 'KG', '84807101'),"
           "(930006, 920006, 'Cancelado', 1, 'PZA', '84807101');"
           "INSERT INTO Di_PedimentoCont (Pid_Consecutivo, Pie_Marca, Pie_Modelo, Pie_Serie) VALUES "
           "(930001, 'Haas, Inc', 'ST-10', 'S,1'),"
           "(930002, 'Toyota', '8FG', 'T1'), (930002, 'Toyota', '8FG', 'T2');"
           "INSERT INTO De_Pedimento (Pex_Consecutivo, Adu_AduanaSecc, AgP_Patente, Pex_Folio, ClP_Clave, "
           "ClP_PedR1Nvo, Pex_FechaSalida, Pex_FechaPago, Pex_Estatus, Pex_Equipo) VALUES "
           "(940001, '240', '1234', 'EX0001', 'V1', NULL, '2031-05-14 00:00:00', '2031-05-15 00:00:00', 'A', 'S'),"
           "(940002, '240', '1234', 'EX0002', 'V1', NULL, '2031-05-14 00:00:00', '2031-05-15 00:00:00', 'A', NULL),"
           "(940003, '240', '1234', 'EX0003', 'RT', NULL, '2031-06-14 00:00:00', '2031-06-15 00:00:00', 'A', 'S');"
           "INSERT INTO De_PedimentoDet (Ped_Consecutivo, Pex_Consecutivo, Ped_Descripcion, Ped_Cantidad, Med_Clave, "
           "Fra_Fraccion) VALUES "
           "(950001, 940001, 'Montacargas, usado', 1.5, 'PZA', '8427200101'),"
           "(950002, 940002, 'Sin equipo', 1, 'PZA', '84272001'),"
           "(950003, 940003, 'Fuera de periodo', 1, 'PZA', '84272001');"
           "INSERT INTO De_PedimentoCont (Ped_Consecutivo, Pee_Marca, Pee_Modelo, Pee_Serie) VALUES "
           "(950001, 'Toyota, MX', '8FG', 'T9');");
  }
};

TEST_F(ViewFixedAssets, OneLoadFillsBothGridsEachWithItsOwnFilterAndExport) {
  UiClient c;
  signIn(c, "admin");
  Json ops = c.event("UniToolButton5", "click");
  EXPECT_NE(UiClient::find(ops, "create").dump().find("\"value\":\"2000-01-01\""), std::string::npos);
  opened_.insert("UniToolButton5");
  ops = load(c, "UniToolButton5", {{"cbFechaIni", "2031-05-01"}, {"cbFecha", "2031-05-31"}});
  EXPECT_EQ(UiClient::messages(ops), "");
  EXPECT_EQ(UiClient::find(lastClick, "mask")["text"], "Cargando información de ACTIVO FIJO... Por favor, espere.");

  // Entries: Pedimento, Clave, Fecha Entrada, Fecha Pago, Descripción,
  // Cantidad, UM, Fracción, Nico, Marca, Modelo, Serie.
  Json rows = c.rows("dbgEntradas", 0, 100);
  std::map<std::string, Json> byPed;
  for (const auto& r : rows["rows"]) byPed[r[0]] = r;
  ASSERT_EQ(byPed.size(), 3u) << rows.dump();
  EXPECT_EQ(byPed["240-1234-AF0001"],
            Json::array({"240-1234-AF0001", "AF", "08/05/2031", "10/05/2031", "Torno CNChorizontal", "2.5", "PZA",
                         "84581101", "99", "Haas Inc", "ST-10", "S1"}));
  EXPECT_EQ(byPed["240-1234-AF0002"][5], "0.12345678");
  EXPECT_EQ(byPed["240-1234-AF0002"][8], "");
  EXPECT_EQ(byPed["240-1234-AF0002"][9], "Toyota");
  EXPECT_TRUE(byPed.count("240-1234-AF0004")) << "R1 whose new key is H3";

  // Exits: the V1 with equipment and the F5 import with its payment date twice.
  rows = c.rows("dbgSalidas", 0, 100);
  byPed.clear();
  for (const auto& r : rows["rows"]) byPed[r[0]] = r;
  ASSERT_EQ(byPed.size(), 2u) << rows.dump();
  EXPECT_EQ(byPed["240-1234-EX0001"],
            Json::array({"240-1234-EX0001", "V1", "14/05/2031", "15/05/2031", "Montacargas usado", "1.5", "PZA",
                         "84272001", "01", "Toyota MX", "8FG", "T9"}));
  EXPECT_EQ(byPed["240-1234-AF0005"][2], "13/05/2031");
  EXPECT_EQ(byPed["240-1234-AF0005"][3], "13/05/2031");
  EXPECT_EQ(byPed["240-1234-AF0005"][1], "F5");

  // Each grid filters and clears on its own statement.
  filter(c, "dbgSalidas", {{"Ped_Descripcion", "retorna"}});
  EXPECT_EQ(column(c.rows("dbgSalidas", 0, 100), 0), std::vector<std::string>{"240-1234-AF0005"});
  EXPECT_EQ(c.rows("dbgEntradas", 0, 100)["total"], 3);
  filter(c, "dbgEntradas", {{"Pim_FechaPago", "2031-05-12"}});
  EXPECT_EQ(column(c.rows("dbgEntradas", 0, 100), 0), std::vector<std::string>{"240-1234-AF0004"});
  c.event("dbgSalidas", "clearfilters");
  EXPECT_EQ(c.rows("dbgSalidas", 0, 100)["total"], 2);
  EXPECT_EQ(c.rows("dbgEntradas", 0, 100)["total"], 1);

  // The exits' report: its title line holds a CR without LF.
  c.event("dbgSalidas", "sort", {{"field", "Pedimento"}, {"dir", "asc"}});
  ops = c.event("btnExportarReporteSal", "click");
  std::smatch m;
  std::string message = UiClient::messages(ops);
  ASSERT_TRUE(std::regex_search(message, m, std::regex("href=\"([^\"]+)\"")));
  EXPECT_NE(message.find("(OrvaAnexo24ActivoFijoSalidaMDN"), std::string::npos) << message;
  std::vector<std::string> lines = splitCrLf(fromUtf16Le(fetch(c, m[1].str())));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("Información aduanera de ActivoFijo Salidas\rContribuyente: Manufacturas Demo del Norte", 0),
            0u);
  EXPECT_EQ(lines[1],
            "Descripcion,Cantidad,UM,Fraccion,Nico,Fecha Salida,Pedimento,Clave,FechaPago,Marca,Modelo,Serie");
  EXPECT_EQ(lines[2], "Molde retornado,7,KG,84807101,,2031-05-13 00:00:00,240-1234-AF0005,F5,2031-05-13 00:00:00,,,");
  EXPECT_EQ(lines[3].rfind("Montacargas usado,1.5,PZA,84272001,01,2031-05-14 00:00:00,240-1234-EX0001,V1,", 0), 0u)
      << lines[3];

  // Grid exports of the exits: their own title.
  ops = c.event("btnExportarCSVSal", "click");
  Json download = UiClient::find(ops, "download");
  ASSERT_FALSE(download.is_null());
  std::string csv = fetch(c, download["url"]);
  EXPECT_NE(csv.find("Información aduanera de ActivoFijo Salidas, Contribuyente: "), std::string::npos);
}

}  // namespace
}  // namespace orva::test
