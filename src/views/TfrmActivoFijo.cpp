/*
 * Builds the SQL behind the fixed-assets view and connects it to the view's two grids. Small
 * helpers produce SQL fragments: comma and line-break stripping, the split of a tariff code, a
 * one-row subquery for an item's brand, model or serial, and an inclusive date range. consulta and
 * consultaSal assemble these fragments for one database named "@NOMBREBD". The constructor builds
 * the tabs and grid areas, binds each DataViewGrid to its query, statement member and params,
 * routes grid events to the forwarding methods and calls frameCreate. cargar then fills both
 * statement members for the current period and loads both queries.
 */
#include "views/TfrmActivoFijo.h"

#include "session/TUniMainModule.h"

namespace orva::views {
namespace {

// Yields SQL text, not a value: the column name is pasted unquoted into a REPLACE that drops every
// comma, so 'A,B' comes back as 'AB'.
std::string sinComas(const std::string& column) {
  return "REPLACE(" + column + ", ',', '')";
}

// Drops commas, carriage returns (CHAR(13)) and line feeds (CHAR(10)), so a description stored as
// 'A,\r\nB' comes back as 'AB' on one line.
std::string limpia(const std::string& column) {
  return "REPLACE(REPLACE(REPLACE(" + column + ", ',', ''), CHAR(13), ''), CHAR(10), '')";
}

// Gives the last two characters when the trimmed code is exactly 10 long, else an empty string:
// '8471300102' gives '02', an 8-character code gives ''. It pairs with the LEFT(..., 8) taken in
// the select lists.
std::string nico(const std::string& column) {
  return "CASE WHEN LEN(RTRIM(" + column + ")) = 10 THEN RIGHT(RTRIM(" + column + "), 2) ELSE '' END";
}

// Brand, model or serial of one item of the line, from the line's database.
std::string equipo(const std::string& table, const std::string& key, const std::string& lineKey,
                   const std::string& column) {
  // A scalar subquery on the line's key. With no matching item row it yields NULL. With several
  // rows, TOP 1 without ORDER BY leaves unspecified which one is returned. The returned value has
  // its commas removed.
  return "(SELECT TOP 1 " + sinComas(table + "." + column) + " FROM @NOMBREBD.dbo." + table + " WHERE " + table + "." +
         key + " = " + lineKey + ")";
}

// Both bounds are inclusive (>= and <=) and are written as quoted string literals from toYmd.
std::string periodo(const std::string& column, const db::DateTime& inicio, const db::DateTime& fin) {
  return column + " >= '" + inicio.toYmd() + "' AND " + column + " <= '" + fin.toYmd() + "'";
}

// Import lines with the import side's columns; `fechaSalida` stands for the
// exit date column in the exits' branch.
std::string lineasImportacion(const std::string& fechaEntradaAs, const std::string& marcaAs) {
  // The outer row's line number, which each item subquery matches against Di_PedimentoDet's
  // consecutive.
  const std::string line = "Di_PedimentoDet.Pid_Consecutivo";
  // The column order and aliases must line up with kSelect. fechaEntradaAs fills the entry-date
  // slot and marcaAs prefixes Marca, Modelo and Serie. The text ends after the join, so every
  // caller appends its own WHERE.
  return "SELECT " + limpia("Di_PedimentoDet.Pid_Descripcion") + " AS Pid_Descripcion, Di_PedimentoDet.Pid_Cantidad, " +
         "Di_PedimentoDet.Med_Clave, LEFT(Di_PedimentoDet.Fra_Fraccion, 8) AS Fra_Fraccion, " +
         nico("Di_PedimentoDet.Fra_Fraccion") + " AS Nico, " + fechaEntradaAs +
         ", Di_Pedimento.Adu_AduanaSecc+'-'+Di_Pedimento.AgP_Patente+'-'+Di_Pedimento.Pim_Folio AS Pedimento, "
         "Di_Pedimento.ClP_Clave, Di_Pedimento.Pim_FechaPago, " +
         equipo("Di_PedimentoCont", "Pid_Consecutivo", line, "Pie_Marca") + " AS " + marcaAs + "Marca, " +
         equipo("Di_PedimentoCont", "Pid_Consecutivo", line, "Pie_Modelo") + " AS " + marcaAs + "Modelo, " +
         equipo("Di_PedimentoCont", "Pid_Consecutivo", line, "Pie_Serie") + " AS " + marcaAs + "Serie\r\n" +
         "FROM @NOMBREBD.dbo.Di_PedimentoDet INNER JOIN @NOMBREBD.dbo.Di_Pedimento ON Di_PedimentoDet.Pim_Consecutivo "
         "= Di_Pedimento.Pim_Consecutivo\r\n";
}

}  // namespace

// The outer list refers to consulta's aliases by name. Renaming an alias there needs the same
// change here, in entradasParams and in columnas(false).
const char* const TfrmActivoFijo::kSelect =
    "SELECT Pid_Descripcion, Pid_Cantidad, Med_Clave, Fra_Fraccion,        Nico, Pim_FechaEntrada, Pedimento, "
    "ClP_Clave, Pim_FechaPago,        Pie_Marca, Pie_Modelo, Pie_Serie ";

// These names are those of the exports branch of consultaSal's UNION ALL; the F5 import rows fill
// the same columns by position.
const char* const TfrmActivoFijo::kSelectSal =
    "SELECT  Ped_Descripcion, Ped_Cantidad, Med_Clave,                      Fra_Fraccion, Nico, Pex_FechaSalida, "
    "Pedimento, ClP_Clave, Pex_FechaPago,                      Pee_Marca, Pee_Modelo, Pee_Serie ";

// Set as baseCondition on both grids, so rows whose composed Pedimento is empty are left out.
const char* const TfrmActivoFijo::kCondicionBase = "Pedimento <> ''";

// Keeps import lines not in status R or D that qualify in one of two ways. The first is the
// equipment flag (NULL read as 'N') with key V1. The second is key AF, H3 or A6, without the flag.
// An R1 counts through its ClP_PedR1Nvo: an R1 whose new key is 'H3' qualifies without the flag,
// while an R1 whose new key is 'V1' needs it.
std::string TfrmActivoFijo::consulta(const db::DateTime& inicio, const db::DateTime& fin) {
  return lineasImportacion("Di_Pedimento.Pim_FechaEntrada", "Pie_") +
         "WHERE Di_Pedimento.Pim_Estatus NOT IN ('R','D')\r\n"
         " AND ((ISNULL(Di_Pedimento.Pim_Equipo,'N') = 'S' AND (Di_Pedimento.ClP_Clave = 'V1' OR "
         "(Di_Pedimento.ClP_Clave = 'R1' AND Di_Pedimento.ClP_PedR1Nvo = 'V1')))\r\n"
         "  OR (Di_Pedimento.ClP_Clave IN ('AF', 'H3', 'A6') OR (Di_Pedimento.ClP_Clave = 'R1' AND "
         "Di_Pedimento.ClP_PedR1Nvo IN ('AF', 'H3', 'A6'))))\r\n AND " +
         periodo("Di_Pedimento.Pim_FechaPago", inicio, fin);
}

// Unlike consulta, this returns a complete statement. It applies kSelectSal over a derived table
// TablaIni that holds the two branches.
std::string TfrmActivoFijo::consultaSal(const db::DateTime& inicio, const db::DateTime& fin) {
  const std::string line = "De_PedimentoDet.Ped_Consecutivo";
  // Export lines flagged as equipment, with key V1, RT or H1 either directly or through an R1's
  // new key, paid in the period.
  const std::string exportaciones =
      "SELECT " + limpia("De_PedimentoDet.Ped_Descripcion") + " AS Ped_Descripcion, De_PedimentoDet.Ped_Cantidad, " +
      "De_PedimentoDet.Med_Clave, LEFT(De_PedimentoDet.Fra_Fraccion, 8) AS Fra_Fraccion, " +
      nico("De_PedimentoDet.Fra_Fraccion") +
      " AS Nico, De_Pedimento.Pex_FechaSalida, "
      "De_Pedimento.Adu_AduanaSecc+'-'+De_Pedimento.AgP_Patente+'-'+De_Pedimento.Pex_Folio AS Pedimento, "
      "De_Pedimento.ClP_Clave, De_Pedimento.Pex_FechaPago, " +
      equipo("De_PedimentoCont", "Ped_Consecutivo", line, "Pee_Marca") + " AS Pee_Marca, " +
      equipo("De_PedimentoCont", "Ped_Consecutivo", line, "Pee_Modelo") + " AS Pee_Modelo, " +
      equipo("De_PedimentoCont", "Ped_Consecutivo", line, "Pee_Serie") + " AS Pee_Serie\r\n" +
      "FROM @NOMBREBD.dbo.De_PedimentoDet INNER JOIN @NOMBREBD.dbo.De_Pedimento ON De_PedimentoDet.Pex_Consecutivo = "
      "De_Pedimento.Pex_Consecutivo\r\n"
      "WHERE De_Pedimento.Pex_Estatus NOT IN ('R','D') AND ISNULL(De_Pedimento.Pex_Equipo,'N') = 'S'\r\n"
      " AND (De_Pedimento.ClP_Clave IN ('V1', 'RT', 'H1') OR (De_Pedimento.ClP_Clave = 'R1' AND "
      "De_Pedimento.ClP_PedR1Nvo IN ('V1', 'RT', 'H1')))\r\n AND " +
      periodo("De_Pedimento.Pex_FechaPago", inicio, fin) + "\r\n";
  // F5 imports need no equipment flag. UNION ALL matches columns by position and takes names from
  // the exports branch, so the import pay date lands in the Pex_FechaSalida column. Likewise the
  // Pie_ aliases passed here are not the names the union exposes.
  const std::string importacionesF5 =
      lineasImportacion("Di_Pedimento.Pim_FechaPago", "Pie_") +
      "WHERE Di_Pedimento.Pim_Estatus NOT IN ('R','D')\r\n"
      " AND (Di_Pedimento.ClP_Clave = 'F5' OR (Di_Pedimento.ClP_Clave = 'R1' AND Di_Pedimento.ClP_PedR1Nvo = 'F5'))\r\n"
      " AND " +
      periodo("Di_Pedimento.Pim_FechaPago", inicio, fin) + "\r\n";
  // UNION ALL keeps duplicate rows. Each branch already ends in \r\n, so the keyword and the
  // closing parenthesis start on new lines.
  return std::string(kSelectSal) + "FROM (" + exportaciones + "UNION ALL\r\n" + importacionesF5 + ") AS TablaIni";
}

// Every field named here must be an alias of kSelect: the contains filter on the description, the
// two date columns and the report field-to-header pairs.
DataViewGridParams TfrmActivoFijo::entradasParams() {
  DataViewGridParams p;
  p.baseCondition = kCondicionBase;
  p.containsColumns = {"Pid_Descripcion"};
  p.dateColumns = {"Pim_FechaEntrada", "Pim_FechaPago"};
  p.exportBaseName = "ActivoFijo";
  p.exportTitle = [](const CompanyNames& c) {
    return "Información aduanera de ActivoFijo, Contribuyente: " + c.Cli_Razon + ", RFC: " + c.RFC +
           ", IMMEX: " + c.IMMEX;
  };
  p.reportFilePrefix = "OrvaAnexo24ActivoFijo";
  p.reportFields = {{"Pid_Descripcion", "Descripcion"},
                    {"Pid_Cantidad", "Cantidad"},
                    {"Med_Clave", "UM"},
                    {"Fra_Fraccion", "Fraccion"},
                    {"Nico", "Nico"},
                    {"Pim_FechaEntrada", "FechaEntrada"},
                    {"Pedimento", "Pedimento"},
                    {"ClP_Clave", "Clave"},
                    {"Pim_FechaPago", "FechaPago"},
                    {"Pie_Marca", "Marca"},
                    {"Pie_Modelo", "Modelo"},
                    {"Pie_Serie", "Serie"}};
  return p;
}

// Same shape as entradasParams but with the exits aliases of kSelectSal. It also sets a report
// title and turns off csvExportUnpaged, which the entries grid leaves at their defaults.
DataViewGridParams TfrmActivoFijo::salidasParams() {
  DataViewGridParams p;
  p.baseCondition = kCondicionBase;
  p.containsColumns = {"Ped_Descripcion"};
  p.dateColumns = {"Pex_FechaSalida", "Pex_FechaPago"};
  p.exportBaseName = "ActivoFijo";
  p.exportTitle = [](const CompanyNames& c) {
    return "Información aduanera de ActivoFijo Salidas, Contribuyente: " + c.Cli_Razon + ", RFC: " + c.RFC +
           ", IMMEX: " + c.IMMEX;
  };
  p.reportTitle = [](const CompanyNames& c) {
    return "Información aduanera de ActivoFijo Salidas\rContribuyente: " + c.Cli_Razon + ", RFC: " + c.RFC +
           ", IMMEX: " + c.IMMEX;
  };
  p.reportFilePrefix = "OrvaAnexo24ActivoFijoSalida";
  p.reportFields = {{"Ped_Descripcion", "Descripcion"},
                    {"Ped_Cantidad", "Cantidad"},
                    {"Med_Clave", "UM"},
                    {"Fra_Fraccion", "Fraccion"},
                    {"Nico", "Nico"},
                    {"Pex_FechaSalida", "Fecha Salida"},
                    {"Pedimento", "Pedimento"},
                    {"ClP_Clave", "Clave"},
                    {"Pex_FechaPago", "FechaPago"},
                    {"Pee_Marca", "Marca"},
                    {"Pee_Modelo", "Modelo"},
                    {"Pee_Serie", "Serie"}};
  p.csvExportUnpaged = false;
  return p;
}

namespace {

// The columns of the entries grid, or of the exits grid (its own fields and
// widths).
std::vector<TDataViewFrame::ViewColumn> columnas(bool salidas) {
  // Picks the entries width e or the exits width x; for example, w(116, 139) is 139 on the exits
  // grid.
  auto w = [salidas](int e, int x) { return salidas ? x : e; };
  // The prefixes make each grid's field names match its own select list: Pid_/Ped_ for the
  // description and quantity, Pie_/Pee_ for the equipment columns.
  const std::string d = salidas ? "Ped_" : "Pid_";
  const std::string m = salidas ? "Pee_" : "Pie_";
  return {
      {"Pedimento", "Pedimento", 166, "text", "", "Pedimento..."},
      {"ClP_Clave", "Clave", 77, "text", "", "Clave..."},
      {salidas ? "Pex_FechaSalida" : "Pim_FechaEntrada", salidas ? "Fecha Presentacion" : "Fecha Entrada", w(116, 139),
       "date", "DD/MM/YYYY", "Fecha Entrada..."},
      {salidas ? "Pex_FechaPago" : "Pim_FechaPago", "Fecha Pago", w(109, 115), "date", "DD/MM/YYYY", "Fecha Pago..."},
      {d + "Descripcion", "Descripción", w(578, 610), "text", "", "Descripcion..."},
      {d + "Cantidad", "Cantidad", w(124, 131), "text", "########0.########", "Cantidad..."},
      {"Med_Clave", "UM", 94, "text", "", "UM..."},
      {"Fra_Fraccion", "Fracción", w(92, 85), "text", "", "Fraccion..."},
      {"Nico", "Nico", 57, "text", "", "Nico..."},
      {m + "Marca", "Marca", 232, "text", "", "Marca..."},
      {m + "Modelo", "Modelo", 251, "text", "", "Modelo..."},
      {m + "Serie", "Serie", 262, "text", "", "Serie..."},
  };
}

}  // namespace

// Members are initialized in header declaration order. This puts the page control and tabs before
// the grid areas placed on them, and each area before the DataViewGrid built on its grid. The
// grids hold the addresses of SQL and SQLSal, which stay empty until cargar.
TfrmActivoFijo::TfrmActivoFijo(ui::Control* parent, std::string name)
    : TDataViewFrame(
          parent, std::move(name),
          {"Módulo de Activo Fijo", "Cargando información de ACTIVO FIJO... Por favor, espere.", true, false}),
      UniPageControl1(add<ui::PageControl>("UniPageControl1")),
      tabEntradas(UniPageControl1->addTab("Entradas", false)),
      tabSalidas(UniPageControl1->addTab("Salidas", false)),
      dbgEntradas(nullptr),
      dbgSalidas(nullptr),
      areaEntradas_(addGridArea(tabEntradas, "dbgEntradas", "", columnas(false), "Cargando informacion...")),
      areaSalidas_(addGridArea(tabSalidas, "dbgSalidas", "Sal", columnas(true), "Cargando Informacion...")),
      entradas_(areaEntradas_.grid, &module().qryEntradasActivoFijo, &SQL, entradasParams()),
      salidas_(areaSalidas_.grid, &module().qrySalidasActivoFijo, &SQLSal, salidasParams()) {
  UniPageControl1->setAlign(ui::Align::Client);
  UniPageControl1->setActiveTab(tabEntradas);
  // The grid pointers are null until here and are taken from the areas built above.
  dbgEntradas = areaEntradas_.grid;
  dbgSalidas = areaSalidas_.grid;
  bind(areaEntradas_, entradas_);
  bind(areaSalidas_, salidas_);
  dbgEntradas->OnColumnFilter = [this] { dbgEntradasColumnFilter(); };
  dbgEntradas->OnClearFilters = [this] { dbgEntradasClearFilters(); };
  dbgEntradas->OnColumnSort = [this](const std::string& f, bool asc) { dbgEntradasColumnSort(f, asc); };
  dbgSalidas->OnColumnFilter = [this] { dbgSalidasColumnFilter(); };
  dbgSalidas->OnClearFilters = [this] { dbgSalidasClearFilters(); };
  dbgSalidas->OnColumnSort = [this](const std::string& f, bool asc) { dbgSalidasColumnSort(f, asc); };
  // Passes 1 January 2000 as the start date.
  frameCreate(db::DateTime::fromDate(2000, 1, 1));
}

// Reads the period once, so both statements share the same bounds. Entries are loaded before
// exits. Each statement is stored in the member whose address its DataViewGrid holds.
void TfrmActivoFijo::cargar() {
  session::TUniMainModule& m = module();
  const db::DateTime inicio = fechaIni(), fin = fechaFin();
  Select = kSelect;
  SQLConsulta = consulta(inicio, fin);
  SQL = m.EnunciadoSQL(Select, SQLConsulta, "N");
  loadQuery(m.qryEntradasActivoFijo, *dbgEntradas, SQL);
  SelectSal = kSelectSal;
  SQLConsultaSal = consultaSal(inicio, fin);
  SQLSal = m.EnunciadoSQL(SelectSal, SQLConsultaSal, "N");
  loadQuery(m.qrySalidasActivoFijo, *dbgSalidas, SQLSal);
}

}  // namespace orva::views
