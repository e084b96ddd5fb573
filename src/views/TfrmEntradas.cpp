/*
 * Builds the entries view's statement and its grid. consulta returns one row per import
 * declaration and leaves out statuses R and D, declarations flagged as equipment, and two lists of
 * keys, each checked on both the key and an R1's new key. It filters on a pay date that uses the
 * R1 date for rectifications. The constructor binds the grid to qryEntradas and the SQL member and
 * starts the frame from a computed default start. cargar rebuilds and loads the statement for the
 * current period.
 */
#include "views/TfrmEntradas.h"

#include "session/TUniMainModule.h"

namespace orva::views {
namespace {

// The payment date that selects a declaration: a rectification's own date.
const char* const kFechaPago =
    "CASE WHEN Di_Pedimento.ClP_Clave = 'R1' THEN Di_Pedimento.Pim_FechaPagoR1 ELSE Di_Pedimento.Pim_FechaPago END";
// consulta tests each list against ClP_Clave and against ClP_PedR1Nvo, with NULL read as ''.
// Without the ISNULL, NULL NOT IN (...) is unknown and would drop the row.
const char* const kClavesExcluidas1 = "('AF', 'M4', 'A6', 'H3', 'F5', 'BM', 'BO')";
const char* const kClavesExcluidas2 = "('I1', 'A1', 'G9', 'C1', 'F4', 'A3', 'CN', 'P1', 'D1', 'K1', 'CS', 'TR', 'CF')";

}  // namespace

const char* const TfrmEntradas::kSelect =
    "SELECT  PedimentoCompl, ClP_Clave, Pim_Consecutivo,        Pim_FechaPago, Pim_FechaEntrada, ClP_PedR1Nvo ";

std::string TfrmEntradas::consulta(const db::DateTime& inicio, const db::DateTime& fin) {
  // The same CASE feeds the selected Pim_FechaPago and both period bounds. An R1 whose R1 date
  // falls in the period appears even when its original pay date is earlier. ClP_PedR1Nvo is shown
  // only for R1 rows and blanked for all others.
  const std::string fechaPago = kFechaPago;
  return "SELECT Di_Pedimento.Adu_AduanaSecc+'-'+Di_Pedimento.AgP_Patente+'-'+Di_Pedimento.Pim_Folio AS "
         "PedimentoCompl, Di_Pedimento.ClP_Clave, Di_Pedimento.Pim_Consecutivo, " +
         fechaPago +
         " AS Pim_FechaPago, Di_Pedimento.Pim_FechaEntrada, "
         "CASE WHEN Di_Pedimento.ClP_Clave = 'R1' THEN Di_Pedimento.ClP_PedR1Nvo ELSE '' END AS ClP_PedR1Nvo\r\n"
         "FROM @NOMBREBD.dbo.Di_Pedimento\r\n"
         "WHERE Di_Pedimento.Pim_Estatus NOT IN ('R','D') AND ISNULL(Di_Pedimento.Pim_Equipo,'N') <> 'S'\r\n"
         " AND Di_Pedimento.ClP_Clave NOT IN " +
         kClavesExcluidas1 + " AND ISNULL(Di_Pedimento.ClP_PedR1Nvo,'') NOT IN " + kClavesExcluidas1 +
         "\r\n AND Di_Pedimento.ClP_Clave NOT IN " + kClavesExcluidas2 +
         " AND ISNULL(Di_Pedimento.ClP_PedR1Nvo,'') NOT IN " + kClavesExcluidas2 + "\r\n AND (" + fechaPago + ") >= '" +
         inicio.toYmd() + "' AND (" + fechaPago + ") <= '" + fin.toYmd() + "'";
}

DataViewGridParams TfrmEntradas::gridParams() {
  DataViewGridParams p;
  // Every filtered statement carries Pim_Consecutivo > 0.
  p.baseCondition = "Pim_Consecutivo > 0";
  p.dateColumns = {"Pim_FechaEntrada", "Pim_FechaPago"};
  p.exportBaseName = "Entradas";
  p.exportTitle = [](const CompanyNames& c) {
    return "Información aduanera de entradas, Contribuyente: " + c.Cli_Razon + ", RFC: " + c.RFC +
           ", IMMEX: " + c.IMMEX;
  };
  p.reportFilePrefix = "OrvaAnexo24Entradas";
  // The first name of each pair must be an alias of kSelect; the second is its report header.
  p.reportFields = {{"PedimentoCompl", "Pedimento"},      {"ClP_Clave", "Clave"},
                    {"Pim_FechaPago", "Fecha Pago"},      {"Pim_FechaEntrada", "Fecha Entrada"},
                    {"ClP_PedR1Nvo", "Calve Ped R1 Nvo"}, {"Pim_Consecutivo", "Pim_Consecutivo"}};
  return p;
}

TfrmEntradas::TfrmEntradas(ui::Control* parent, std::string name)
    : TDataViewFrame(
          parent, std::move(name),
          {"Información Aduanera de Entradas", "Cargando información de ENTRADAS... Por favor, espere.", true, true}),
      dbgEntradas(nullptr),
      area_(addGridArea(this, "dbgEntradas", "",
                        {
                            {"PedimentoCompl", "Pedimento", 166, "text", "", "Pedimento..."},
                            {"ClP_Clave", "Clave", 77, "text", "", "Clave..."},
                            {"ClP_PedR1Nvo", "Clave Nva (R1)", 113, "text", "", "Clave Nva..."},
                            {"Pim_FechaEntrada", "Fecha Entrada", 116, "date", "DD/MM/YYYY", "Fecha Entrada..."},
                            {"Pim_FechaPago", "Fecha Pago", 109, "date", "DD/MM/YYYY", "Fecha Pago..."},
                            {"Pim_Consecutivo", "Pim_Consecutivo", 127, "", "########0.########", ""},
                        },
                        "Loading data...")),
      view_(area_.grid, &module().qryEntradas, &SQL, gridParams()) {
  dbgEntradas = area_.grid;
  bind(area_, view_);
  dbgEntradas->OnColumnFilter = [this] { dbgEntradasColumnFilter(); };
  dbgEntradas->OnClearFilters = [this] { dbgEntradasClearFilters(); };
  dbgEntradas->OnColumnSort = [this](const std::string& field, bool ascending) {
    dbgEntradasColumnSort(field, ascending);
  };
  // Today is reduced to a date at midnight before defaultStart, which also receives
  // FechaIniApartadoC and kMesesAtras (60).
  const db::DateTime now = db::DateTime::now();
  frameCreate(
      defaultStart(db::DateTime::fromDate(now.year, now.month, now.day), module().FechaIniApartadoC, kMesesAtras));
}

std::string TfrmEntradas::logText() const {
  return " accedió al módulo de entradas, con el período seleccionado: " + periodText();
}

// Stores the statement in SQL, the member whose address view_ holds, before loading it into
// qryEntradas.
void TfrmEntradas::cargar() {
  session::TUniMainModule& m = module();
  Select = kSelect;
  SQLConsulta = consulta(fechaIni(), fechaFin());
  SQL = m.EnunciadoSQL(Select, SQLConsulta, "N");
  loadQuery(m.qryEntradas, *dbgEntradas, SQL);
}

}  // namespace orva::views
