/*
 * Builds and runs the exits page. consulta composes a union of export declarations, optional CTM
 * invoices and qualifying import declarations over a payment-date range; cargar wraps it through
 * the module's EnunciadoSQL and loads it into the grid query. The load button checks the start
 * date, may log the access, masks the page and enables UniTimer1. After a column filter leaves the
 * grid empty, a second query counts fixed-asset declarations matching the typed number and shows a
 * message when any match.
 */
#include "views/SalidasPage.h"

#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/Session.h"
#include "session/TUniMainModule.h"

namespace orva::views {
namespace {

// Keys excluded from the exits. Each list is tested against both ClP_Clave and the rectification's
// new key. ISNULL turns a null new key into '', so NOT IN does not drop those rows through a null
// comparison.
const char* const kClavesExcluidas1 = "('AF', 'M4', 'A6', 'H3', 'F5', 'BM', 'BO')";
const char* const kClavesExcluidas2 = "('I1', 'A1', 'G9', 'C1', 'F4', 'A3', 'CN', 'P1', 'D1', 'K1', 'CS', 'TR', 'CF')";
// The payment date that places a declaration in the period: a
// rectification's own payment date.
const char* const kFechaPagoExp =
    "CASE WHEN De_Pedimento.ClP_Clave = 'R1' THEN De_Pedimento.Pex_FechaPagoR1 ELSE De_Pedimento.Pex_FechaPago END";
// The same payment-date rule for import declarations, reading the Pim_ columns.
const char* const kFechaPagoImp =
    "CASE WHEN Di_Pedimento.ClP_Clave = 'R1' THEN Di_Pedimento.Pim_FechaPagoR1 ELSE Di_Pedimento.Pim_FechaPago END";
// The only column the fixed-asset lookup reads from the filter.
const char* const kCampoPedimento = "PedimentoCompl";

// An inclusive range test on an SQL expression, using the dates as toYmd text. The value is
// wrapped in parentheses so that a CASE expression such as kFechaPagoExp compares as a whole.
std::string entre(const std::string& value, const db::DateTime& inicio, const db::DateTime& fin) {
  return "(" + value + ") >= '" + inicio.toYmd() + "' AND (" + value + ") <= '" + fin.toYmd() + "'";
}

}  // namespace

// These six names are the aliases that every branch of the union produces, so each branch has to
// keep them.
const char* const SalidasPage::kSelect =
    "SELECT  PedimentoCompl, ClP_Clave, Pex_Consecutivo,        Pex_FechaPago, Pex_FechaSalida, ClP_PedR1Nvo ";

// A count, so the lookup returns one row whose CantPed is the number of matches.
const char* const SalidasPage::kSelectAF = "SELECT COUNT(*) AS CantPed ";

// Export declarations qualify when their status is not 'R' or 'D', Pex_Equipo is not 'S', their
// key and new key fall outside both lists, and they are paid in the range. With ctm, invoices
// keyed 'CS' and dated in the range are added under the key 'CTM'. Import declarations keyed 'F4'
// or 'AV', directly or through a rectification's new key and paid in the range, are always
// included.
std::string SalidasPage::consulta(const db::DateTime& inicio, const db::DateTime& fin, bool ctm) {
  const std::string exportaciones =
      std::string(
          "SELECT De_Pedimento.Adu_AduanaSecc+'-'+De_Pedimento.AgP_Patente+'-'+De_Pedimento.Pex_Folio AS "
          "PedimentoCompl, De_Pedimento.ClP_Clave, De_Pedimento.Pex_Consecutivo, ") +
      kFechaPagoExp +
      " AS Pex_FechaPago, De_Pedimento.Pex_FechaSalida, De_Pedimento.ClP_PedR1Nvo\r\n"
      "FROM @NOMBREBD.dbo.De_Pedimento\r\n"
      "WHERE De_Pedimento.Pex_Estatus NOT IN ('R','D') AND ISNULL(De_Pedimento.Pex_Equipo,'N') <> 'S'\r\n"
      " AND De_Pedimento.ClP_Clave NOT IN " +
      kClavesExcluidas1 + " AND ISNULL(De_Pedimento.ClP_PedR1Nvo,'') NOT IN " + kClavesExcluidas1 +
      "\r\n AND De_Pedimento.ClP_Clave NOT IN " + kClavesExcluidas2 +
      " AND ISNULL(De_Pedimento.ClP_PedR1Nvo,'') NOT IN " + kClavesExcluidas2 + "\r\n AND " +
      entre(kFechaPagoExp, inicio, fin) + "\r\n";
  // Fex_Fecha fills both date columns, and the empty ClP_PedR1Nvo keeps the column count aligned
  // with the other branches.
  const std::string facturasCtm =
      "UNION ALL\r\n"
      "SELECT De_Factura.Fex_Folio AS PedimentoCompl, 'CTM' AS ClP_Clave, De_Factura.Fex_Consecutivo AS "
      "Pex_Consecutivo, De_Factura.Fex_Fecha AS Pex_FechaPago, De_Factura.Fex_Fecha AS Pex_FechaSalida, '' AS "
      "ClP_PedR1Nvo\r\n"
      "FROM @NOMBREBD.dbo.De_Factura\r\n"
      "WHERE De_Factura.ClP_Clave IN ('CS') AND " +
      entre("De_Factura.Fex_Fecha", inicio, fin) + "\r\n";
  // Uses the payment date for both date columns and aliases Pim_Consecutivo as Pex_Consecutivo.
  // The branch opens with its own UNION ALL, so it can follow either the exports or the invoices.
  const std::string importaciones =
      std::string(
          "UNION ALL SELECT Di_Pedimento.Adu_AduanaSecc+'-'+Di_Pedimento.AgP_Patente+'-'+Di_Pedimento.Pim_Folio "
          "AS PedimentoCompl, Di_Pedimento.ClP_Clave, Di_Pedimento.Pim_Consecutivo AS Pex_Consecutivo, ") +
      kFechaPagoImp + " AS Pex_FechaPago, " + kFechaPagoImp +
      " AS Pex_FechaSalida, Di_Pedimento.ClP_PedR1Nvo\r\n"
      "FROM @NOMBREBD.dbo.Di_Pedimento\r\n"
      "WHERE Di_Pedimento.Pim_Estatus NOT IN ('R','D')\r\n"
      " AND (Di_Pedimento.ClP_Clave IN ('F4', 'AV') OR (Di_Pedimento.ClP_Clave = 'R1' AND Di_Pedimento.ClP_PedR1Nvo "
      "IN ('F4', 'AV')))\r\n AND " +
      entre(kFechaPagoImp, inicio, fin) + "\r\n";
  // The trailing space after TablaIni lets text appended by the caller follow without a separator.
  return std::string(kSelect) + "FROM (" + exportaciones + (ctm ? facturasCtm : std::string()) + importaciones +
         ") AS TablaIni ";
}

// Lists fixed-asset declaration numbers, with no date range. These are exports with Pex_Equipo 'S'
// and key 'V1', 'RT' or 'H1', and imports keyed 'F5', in each case directly or through a
// rectification's new key. The caller appends the WHERE on Pedimento.
std::string SalidasPage::consultaAF() {
  return "SELECT Pedimento FROM (\r\n"
         "SELECT De_Pedimento.Adu_AduanaSecc+'-'+De_Pedimento.AgP_Patente+'-'+De_Pedimento.Pex_Folio AS Pedimento\r\n"
         "FROM @NOMBREBD.dbo.De_Pedimento\r\n"
         "WHERE De_Pedimento.Pex_Estatus NOT IN ('R','D') AND ISNULL(De_Pedimento.Pex_Equipo,'N') = 'S'\r\n"
         " AND (De_Pedimento.ClP_Clave IN ('V1', 'RT', 'H1') OR (De_Pedimento.ClP_Clave = 'R1' AND "
         "De_Pedimento.ClP_PedR1Nvo IN ('V1', 'RT', 'H1')))\r\n"
         "UNION ALL\r\n"
         "SELECT Di_Pedimento.Adu_AduanaSecc+'-'+Di_Pedimento.AgP_Patente+'-'+Di_Pedimento.Pim_Folio AS Pedimento\r\n"
         "FROM @NOMBREBD.dbo.Di_Pedimento\r\n"
         "WHERE Di_Pedimento.Pim_Estatus NOT IN ('R','D')\r\n"
         " AND (Di_Pedimento.ClP_Clave = 'F5' OR (Di_Pedimento.ClP_Clave = 'R1' AND Di_Pedimento.ClP_PedR1Nvo = "
         "'F5'))\r\n"
         ") AS TablaIni ";
}

// reportFields pairs each field with its title in the exits report; Pex_Consecutivo keeps its raw
// name as its title.
DataViewGridParams SalidasPage::gridParams() {
  DataViewGridParams p;
  p.baseCondition = "Pex_Consecutivo > 0";
  p.dateColumns = {"Pex_FechaSalida", "Pex_FechaPago"};
  p.exportBaseName = "Salidas";
  p.exportTitle = [](const CompanyNames& c) {
    return "Información aduanera de Salidas, Contribuyente: " + c.Cli_Razon + ", RFC: " + c.RFC + ", IMMEX: " + c.IMMEX;
  };
  p.reportFilePrefix = "OrvaAnexo24Salidas";
  p.reportFields = {{"PedimentoCompl", "Pedimento"},       {"ClP_Clave", "Clave"},
                    {"Pex_FechaPago", "Fecha Pago"},       {"Pex_FechaSalida", "Fecha Salida"},
                    {"ClP_PedR1Nvo", "Clave Ped. R1 Nvo"}, {"Pex_Consecutivo", "Pex_Consecutivo"}};
  return p;
}

// The base receives the empty caption, the mask text, two flags and the names of the frame's
// controls. chkCTM can use UniPanel1 because the base already exists. view_ is declared after
// area_ and both queries, so area_.grid and &qrySalidas exist when view_ is built; both queries
// run on the module's aCnnITMain connection.
SalidasPage::SalidasPage(ui::Control* parent, std::string name)
    : TDataViewFrame(parent, std::move(name),
                     {"",  // the screen (TfrmDescargas) carries the tab's caption
                      "Cargando información de SALIDAS... Por favor, espere.",
                      true,
                      true,
                      {"UniPanel4", "cbFechaIni2", "cbFecha2", "UniBitBtn7", "UniTimer2"}}),
      chkCTM(UniPanel1->add<ui::CheckBox>("chkCTM")),
      UniDBGrid2(nullptr),
      qrySalidas(&module().aCnnITMain),
      qryBusAF(&module().aCnnITMain),
      area_(addGridArea(this, "UniDBGrid2", "Salidas",
                        {
                            {"PedimentoCompl", "Pedimento/Documento", 166, "text", "", "Pedimento..."},
                            {"ClP_Clave", "Clave", 77, "text", "", "Clave..."},
                            {"ClP_PedR1Nvo", "Clave Nva (R1)", 113, "text", "", "Clave Nva..."},
                            {"Pex_FechaSalida", "Fecha Salida", 116, "date", "DD/MM/YYYY", "Fecha Salida..."},
                            {"Pex_FechaPago", "Fecha Pago", 109, "date", "DD/MM/YYYY", "Fecha Pago..."},
                            {"Pex_Consecutivo", "Pex_Consecutivo", 127, "", kNumberFormat, ""},
                        },
                        "Cargando información...")),
      view_(area_.grid, &qrySalidas, &SQL, gridParams()) {
  UniDBGrid2 = area_.grid;
  chkCTM->setBounds(650, 12, 130, 20);
  chkCTM->setCaption("Incluye CTMs");
  // Checked from the start, so the first load includes the CTM invoices unless the user clears it.
  chkCTM->setChecked(true);
  bind(area_, view_);
  // The page's queries close themselves with the page; the frame's list would
  // reach them after they are gone.
  ownQueries_.clear();
  btnCargarInfo->OnClick = [this] { UniBitBtn7Click(); };
  UniDBGrid2->OnColumnFilter = [this] { UniDBGrid2ColumnFilter(); };
  UniDBGrid2->OnClearFilters = [this] { UniDBGrid2ClearFilters(); };
  UniDBGrid2->OnColumnSort = [this](const std::string& f, bool asc) { UniDBGrid2ColumnSort(f, asc); };
  const db::DateTime now = db::DateTime::now();
  // The time of day is dropped through fromDate before today, the module's FechaIniApartadoC and
  // 60 go to defaultStart.
  frameCreate(defaultStart(db::DateTime::fromDate(now.year, now.month, now.day), module().FechaIniApartadoC, 60));
}

// True only when the login query is open, is on a row, and has Usu_AvisoEntradaWEB exactly "S";
// otherwise nothing is logged.
bool SalidasPage::avisoEntrada() const {
  db::Query& user = module().qryCa_UsuarioLogin;
  return user.active() && !user.eof() && user.fieldByName("Usu_AvisoEntradaWEB").asString() == "S";
}

// The line is "El usuario de " + login + words + period text, so words must begin with a space and
// end just before the period.
void SalidasPage::writeLog(const std::string& words) {
  session::TUniMainModule& m = module();
  m.WriteToLog("El usuario de " + m.qryCa_UsuarioLogin.fieldByName("Usu_Login").asString() + words + periodText());
}

std::string SalidasPage::logText() const {
  return " accedió al módulo de salidas (solo ped. exportación), con el período seleccionado: " + periodText();
}

// When the start date is not allowed, the method returns before masking or disabling anything. The
// timer is armed only when it is off, so repeated clicks leave a running timer untouched.
void SalidasPage::UniBitBtn7Click() {
  if (!startDateAllowed()) return;
  // Written on every click, also while a load is already scheduled.
  if (avisoEntrada()) writeLog(" accedió al módulo de salidas (solo ped. exportación), con el período seleccionado: ");
  btnCargarInfo->setEnabled(false);
  session().showMask(this, "Cargando información de SALIDAS... Por favor, espere.");
  if (!UniTimer1->enabled()) {
    UniTimer1->setInterval(1000);
    UniTimer1->setEnabled(true);
  }
}

// The CTM flag is stored on the session module before the statement is built, so the exits report
// reads the same choice this load used. view_ holds a pointer to SQL, so it sees the statement
// assigned here.
void SalidasPage::cargar() {
  session::TUniMainModule& m = module();
  m.CTM = chkCTM->checked() ? "S" : "N";
  Select = kSelect;
  SQLConsulta = consulta(fechaIni(), fechaFin(), m.CTM == "S");
  SQL = m.EnunciadoSQL(Select, SQLConsulta, "N");
  loadQuery(qrySalidas, *UniDBGrid2, SQL);
  // This wording lacks the "(solo ped. exportación)" that the click writes.
  if (avisoEntrada()) writeLog(" accedió al módulo de salidas, con el período seleccionado: ");
}

// The Pedimento filter text is read before view_.columnFilter() applies the filters. The lookup
// runs only when the filtered query is empty (both bof and eof) and that text is not empty.
void SalidasPage::UniDBGrid2ColumnFilter() {
  if (!qrySalidas.active()) return;
  const std::string pedimento = UniDBGrid2->filterValue(kCampoPedimento);
  view_.columnFilter();
  if (!(qrySalidas.eof() && qrySalidas.bof()) || pedimento.empty()) return;
  session::TUniMainModule& m = module();
  SelectAF = kSelectAF;
  SQLConsultaAF = consultaAF();
  SQLAF = m.EnunciadoSQL(SelectAF, SQLConsultaAF, "N");
  qryBusAF.close();
  // The typed number is bound as the :Pedimento parameter rather than placed in the statement
  // text. The WHERE is applied to the outer count over TablaIni, whose column is named Pedimento.
  qryBusAF.setSQL(SQLAF + " WHERE Pedimento = :Pedimento");
  qryBusAF.paramByName("Pedimento").setAsString(pedimento);
  qryBusAF.open();
  // An empty result counts as 0; the query is closed right after reading.
  const std::int64_t cantidad = qryBusAF.eof() ? 0 : qryBusAF.fieldByName("CantPed").asInt64();
  qryBusAF.close();
  // The number is HTML-escaped because it goes into the message text.
  if (cantidad > 0)
    session().showMessage("El pedimento " + ui::htmlEscape(pedimento) +
                          " está registrado en la consulta de salidas de ACTIVO FIJO.");
}

}  // namespace orva::views
