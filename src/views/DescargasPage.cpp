/*
 * Supplies the discharges page's whole configuration to TStagedViewFrame: the grid columns, the
 * parameter bundle, and the batch statement for the CSV report. The bundle names the scratch table
 * prefix, the two stored procedures, the column lists and the export texts. The base initializer
 * calls params() and columnas() once each, and dbgDescargas is set from the frame's grid only
 * after that. The report statement pages through the scratch table by Consecutivo using the :ps
 * and :last parameters. Free-text descriptions, in both that statement and the frame's column
 * expressions, pass through sinComasNiSaltos.
 */
#include "views/DescargasPage.h"

namespace orva::views {
namespace {

// The page statements' columns after RowNum, in their order.
const std::vector<std::string> kRowColumns = {
    "PedimentoImp",     "FechaEntPedImp",   "FechaPagoPedImp", "ClaveImp",         "Pid_NoParte",
    "FraccionImp",      "Psa_Consecutivo",  "DescripcionImp",  "CantUMTImportada", "UMTImp",
    "CantUMCImportada", "UMCImp",           "PedimentoExp",    "FechaPagoExp",     "FechaSalExp",
    "ClavePedExp",      "Fed_NoParte",      "FraccionExp",     "DescripcionExp",   "CantUMTExportada",
    "UMTExp",           "CantUMCExportada", "UMCExp",          "CantUMCDescargada"};

// The report lines' columns before Consecutivo, as the batch statement names
// them.
const std::vector<std::string> kExportColumns = {
    "PedimentoImp",     "FechaEntPedImp", "FechaPagoPedImp",   "ClaveImp",         "NoParteImp",
    "FraccionImp",      "DescripcionImp", "CantUMTImportada",  "UMTImp",           "CantUMCImportada",
    "UMCImp",           "PedimentoExp",   "FechaPagoExp",      "FechaSalExp",      "ClavePedExp",
    "NoParteExp",       "FraccionExp",    "DescripcionExp",    "CantUMTExportada", "UMTExp",
    "CantUMCExportada", "UMCExp",         "CantUMCDescargada", "Psa_Consecutivo"};

// Builds the grid columns in display order, which differs from kRowColumns: ClaveImp is second
// here but fourth in the statement, and CantUMCDescargada sits between the import and export
// halves. Each entry gives field, title, width, kind, display format, filter placeholder and a
// sort flag. The last entry leaves the flag out, so it takes the member's default.
std::vector<TDataViewFrame::ViewColumn> columnas() {
  // Quantity columns and Psa_Consecutivo share the frame's number format; the four date columns
  // share the pattern in d.
  const char* n = TDataViewFrame::kNumberFormat;
  const char* d = "DD/MM/YYYY";
  // Only the last column sorts.
  return {
      {"PedimentoImp", "Pedimento Imp.", 166, "text", "", "Pedimento Imp...", false},
      {"ClaveImp", "Clave Imp.", 82, "text", "", "Clave Imp...", false},
      {"FechaEntPedImp", "Fecha Entrada Imp.", 129, "date", d, "Fecha Entrada Imp...", false},
      {"FechaPagoPedImp", "Fecha Pago Imp.", 116, "date", d, "Fecha Pago Imp...", false},
      {"Pid_NoParte", "No. Parte Imp.", 250, "text", "", "No. Parte Imp...", false},
      {"FraccionImp", "Fraccion Imp.", 136, "text", "", "Fraccion Imp...", false},
      {"DescripcionImp", "Descripcion Imp.", 471, "text", "", "Descripcion Imp.", false},
      {"CantUMTImportada", "Cant. UMT Imp.", 113, "text", n, "Cant. UMT Imp.", false},
      {"UMTImp", "UMT Imp.", 69, "text", "", "UMT Imp.", false},
      {"CantUMCImportada", "Cant. UMC Imp.", 117, "text", n, "Cant. UMC Imp.", false},
      {"UMCImp", "UMC Imp.", 69, "text", "", "UMC Imp.", false},
      {"CantUMCDescargada", "Cant. Desc. UMC", 118, "text", n, "Cant. Desc. UMC...", false},
      {"PedimentoExp", "Pedimento Exp.", 166, "text", "", "Pedimento Exp...", false},
      {"ClavePedExp", "Clave Exp.", 71, "text", "", "Clave Exp...", false},
      {"FechaSalExp", "Fecha Salida Exp.", 122, "date", d, "Fecha Salida Exp...", false},
      {"FechaPagoExp", "Fecha Pago Exp.", 123, "date", d, "Fecha Pago Exp...", false},
      {"Fed_NoParte", "No. Parte Exp.", 250, "text", "", "No. Parte Exp...", false},
      {"FraccionExp", "Fraccion Exp.", 150, "text", "", "Fraccion Exp...", false},
      {"DescripcionExp", "Descripcion Exp.", 395, "text", "", "Descripcion Exp...", false},
      {"CantUMTExportada", "Cant. UMT Exp.", 117, "text", n, "Cant. UMT Exp...", false},
      {"UMTExp", "UMT Exp.", 77, "text", "", "UMT Exp...", false},
      {"CantUMCExportada", "Cant. UMC Exp.", 109, "text", n, "Cant. UMC Exp...", false},
      {"UMCExp", "UMC Exp.", 73, "text", "", "UMC Exp...", false},
      {"Psa_Consecutivo", "Consecutivo Saldo", 134, "text", n, "Consecutivo Saldo..."},
  };
}

// For module "Descargas" and a company whose Cli_Razon, RFC and IMMEX are X, Y and Z, this yields
// "Información aduanera de Descargas, Contribuyente: X, RFC: Y, IMMEX: Z". The values are joined
// as they are, without escaping.
std::string titulo(const std::string& modulo, const CompanyNames& c) {
  return "Información aduanera de " + modulo + ", Contribuyente: " + c.Cli_Razon + ", RFC: " + c.RFC +
         ", IMMEX: " + c.IMMEX;
}

}  // namespace

// Nests three SQL REPLACE calls that remove commas first, then CHAR(13), then CHAR(10). For
// "DescripcionImp" the result is REPLACE(REPLACE(REPLACE(DescripcionImp, ',', ''), CHAR(13), ''),
// CHAR(10), ''). The argument is spliced into the SQL text as it stands, so it is expected to be a
// column name or expression.
std::string DescargasPage::sinComasNiSaltos(const std::string& column) {
  return "REPLACE(REPLACE(REPLACE(" + column + ", ',', ''), CHAR(13), ''), CHAR(10), '')";
}

// Each batch returns up to :ps rows whose Consecutivo exceeds :last, in Consecutivo order, so the
// last Consecutivo of one batch serves as :last for the next. With empty conditions the WHERE
// clause holds only the key test. With " AND X = 1" it becomes "Consecutivo > :last AND (1=1  AND
// X = 1) ".
std::string DescargasPage::reportStatement(const std::string& table, const std::string& conditions) {
  // The conditions start with " AND ": "1=1" keeps the parenthesis valid.
  return "SELECT TOP (:ps) PedimentoImp, FechaEntPedImp, FechaPagoPedImp, ClaveImp, Pid_NoParte AS NoParteImp, "
         "FraccionImp, " +
         sinComasNiSaltos("DescripcionImp") +
         " AS DescripcionImp, CantUMTImportada, UMTImp, CantUMCImportada, UMCImp, PedimentoExp, FechaPagoExp, "
         "FechaSalExp, ClavePedExp, Fed_NoParte AS NoParteExp, FraccionExp, " +
         sinComasNiSaltos("DescripcionExp") +
         " AS DescripcionExp, CantUMTExportada, UMTExp, CantUMCExportada, UMCExp, CantUMCDescargada, "
         "Psa_Consecutivo, Consecutivo FROM " +
         table + " WHERE Consecutivo > :last " + (conditions.empty() ? "" : "AND (1=1 " + conditions + ") ") +
         "ORDER BY Consecutivo";
}

// The scratch table is tablePrefix plus the user's login. prepareProcedure and fillProcedure name
// the database procedures that prepare and fill it; the remaining fields steer display, grid
// export and the CSV report.
StagedViewParams DescargasPage::params() {
  StagedViewParams p;
  p.hint = "";  // the screen (TfrmDescargas) carries the tab's caption
  p.logText = " accedió al módulo de descargas, con el período seleccionado: ";
  p.tablePrefix = "tmp_ConsSATDesc";
  p.prepareProcedure = "TR_GeneraTransSATDescargaTabla";
  p.fillProcedure = "TR_GeneraTransSATDescarga";
  // What these two steer is the procedure's business; the screen always
  // passes them.
  p.fillExtraArgs = {db::Value(25000), db::Value(1)};
  p.rowColumns = kRowColumns;
  // Pairs the two description columns with the same comma-free SQL forms that reportStatement
  // selects.
  p.columnExpressions = {{"DescripcionImp", sinComasNiSaltos("DescripcionImp")},
                         {"DescripcionExp", sinComasNiSaltos("DescripcionExp")}};
  // exportColumns uses NoParteImp and NoParteExp, the aliases the report statement gives to
  // Pid_NoParte and Fed_NoParte, while rowColumns keeps the raw names.
  p.exportColumns = kExportColumns;
  p.exportRowsetSize = 5000;
  // These are exactly the four columns that columnas() marks as "date".
  p.dateColumns = {"FechaEntPedImp", "FechaPagoPedImp", "FechaPagoExp", "FechaSalExp"};
  p.exportBaseName = "Descargas";
  p.exportTitle = [](const CompanyNames& c) { return titulo("Descargas", c); };
  // The report file keeps the exits' wording on its first line.
  p.reportTitle = [](const CompanyNames& c) { return titulo("Salidas", c); };
  p.reportFilePrefix = "OrvaAnexo24Descargas";
  // The header's 25 names follow reportStatement's select list one for one, with Psa_Consecutivo
  // titled ConsecutivoSaldo. Adding or moving a column in one needs the same change in the other.
  p.reportHeader =
      "PedimentoImp,FechaEntPedImp,FechaPagoPedImp,ClaveImp,NoParteImp,FraccionImp,DescripcionImp,CantUMTImportada,"
      "UMTImp,CantUMCImportada,UMCImp,PedimentoExp,FechaPagoExp,FechaSalExp,ClavePedExp,NoParteExp,FraccionExp,"
      "DescripcionExp,CantUMTExportada,UMTExp,CantUMCExportada,UMCExp,CantUMCDescargada,ConsecutivoSaldo,"
      "Consecutivo";
  p.reportStatement = reportStatement;
  // A modal wait box that cannot be closed, shown in the browser's Ext client while the CSV is
  // written.
  p.progressBox =
      "Ext.Msg.show({title:\"Exportando...\", message:\"Generando CSV de Descargas...\", closable:false, wait:true, "
      "modal:true});";
  // A printf form with one %lld for the row count; scripts::progress also passes the part number,
  // which this form ignores.
  p.progressText = "if(Ext && Ext.Msg) Ext.Msg.updateText(\"Exportando... %lld filas\");";
  // The split-file variant: the first %lld takes the rows and the second the file number, in the
  // order scripts::progress passes them.
  p.progressTextParts = "if(Ext && Ext.Msg) Ext.Msg.updateText(\"Exportando... %lld filas (Archivo %lld)\");";
  p.defaultMonthsBack = 1;
  return p;
}

// Bases are built before members, so dbgDescargas is set from grid() only after the frame has been
// built from params() and columnas().
DescargasPage::DescargasPage(ui::Control* parent, std::string name)
    : TStagedViewFrame(parent, std::move(name), params(), columnas(), "dbgDescargas"), dbgDescargas(grid()) {}

}  // namespace orva::views
