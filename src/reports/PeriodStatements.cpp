/*
 * Builds the SQL text of the period reports on temporary imports. periodStatement picks a builder
 * by template file name and dataset name. Each builder writes one query for a single database,
 * with @NOMBREBD where the database name goes, plus the outer column list s, and passes both to
 * the assemble callback. The ORDER BY is appended to what assemble returns, so it names columns of
 * s rather than table-qualified ones. keyExclusions is the filter shared by entries, balances and
 * export declarations.
 */
#include "reports/PeriodStatements.h"

namespace orva::reports {
namespace {

// Declaration keys never counted as temporary imports or exits.
const char* const kExclusionsA = "('AF', 'M4', 'A6', 'H3', 'F5', 'BM', 'BO')";
const char* const kExclusionsB = "('I1', 'A1', 'G9', 'C1', 'F4', 'A3', 'CN', 'P1', 'D1', 'K1', 'CS', 'TR', 'CF')";

// Equipment and the two key lists, on the key and on the key after
// rectification, for the declaration table `table` with equipment flag `equipo`.
std::string keyExclusions(const std::string& table, const std::string& equipo) {
  // The filter starts with AND so it can follow any WHERE clause. A NULL equipment flag counts as
  // 'N', so only rows flagged 'S' are dropped. The rectified key is wrapped in ISNULL(...,'')
  // because NOT IN against NULL yields unknown in SQL and would drop every declaration that has no
  // rectified key. Both lists are tested on both columns.
  return "AND ISNULL(" + table + "." + equipo + ",'N') <> 'S' AND " + table + ".CLP_Clave NOT IN " + kExclusionsA +
         " AND ISNULL(" + table + ".ClP_PedR1Nvo,'') NOT IN " + kExclusionsA + " AND " + table + ".ClP_Clave NOT IN " +
         kExclusionsB + " AND ISNULL(" + table + ".ClP_PedR1Nvo,'') NOT IN " + kExclusionsB;
}

// Entries report: one row per item line of each import declaration paid in the period.
std::string entries(const std::string& top, const AssembleFn& assemble) {
  const std::string s =
      "SELECT NumeroPedimento, Pim_Consecutivo, ClP_Clave, Adu_AduanaSecc, AgP_Patente, Reg_Clave, Pim_FechaPago, "
      "Pim_FechaEntrada, Med_Fraccion, Pid_CantidadUMT, Pid_CantidadUMC, Med_Comercial, Pid_NoParte, "
      "Pid_Descripcion, Fra_Fraccion";
  // Both date bounds are inclusive. The parameter is :Fechaini here and :FechaIni in balances;
  // QueryDataSource matches parameter names without regard to case, so one report parameter binds
  // both.
  const std::string q =
      "SELECT TOP " + top +
      " Di_Pedimento.Adu_AduanaSecc+'-'+Di_Pedimento.AgP_Patente+'-'+Di_Pedimento.Pim_Folio AS NumeroPedimento, "
      "Di_Pedimento.Pim_Consecutivo, Di_Pedimento.ClP_Clave, Di_Pedimento.Adu_AduanaSecc, Di_Pedimento.AgP_Patente, "
      "Di_Pedimento.Reg_Clave, Di_Pedimento.Pim_FechaPago, Di_Pedimento.Pim_FechaEntrada, "
      "Di_PedimentoDet.Med_Fraccion, Di_PedimentoDet.Pid_CantidadUMT, Di_PedimentoDet.Pid_CantidadUMC, "
      "Di_PedimentoDet.Med_Comercial, Di_PedimentoDet.Pid_NoParte, Di_PedimentoDet.Pid_Descripcion, "
      "Di_PedimentoDet.Fra_Fraccion "
      "FROM @NOMBREBD.dbo.Di_Pedimento INNER JOIN @NOMBREBD.dbo.Di_PedimentoDet ON Di_Pedimento.Pim_Consecutivo = "
      "Di_PedimentoDet.Pim_Consecutivo "
      "WHERE (Di_Pedimento.Pim_FechaPago)>=:Fechaini AND (Di_Pedimento.Pim_FechaPago)<=:FechaFin "
      "AND Di_Pedimento.Pim_Estatus NOT IN ('R','D') " +
      keyExclusions("Di_Pedimento", "Pim_Equipo");
  return assemble(s, q, "N") + " ORDER BY Pim_FechaPago, NumeroPedimento ";
}

// The line's balance in the unit of quantity column `unit`.
std::string balanceIn(const std::string& unit) {
  // Psa_Saldo × unit / Pid_Cantidad, divided by Pid_CantidadSaldo / Pid_Cantidad. Every divisor
  // goes through NULLIF(...,0) and ISNULL(...,1), so a zero or NULL quantity divides by 1 instead
  // of failing. With Psa_Saldo 30, unit 60 and both quantities 20: 30 × 3 / 1 = 90.
  return "(Di_PedimentoSaldo.Psa_Saldo * (Di_PedimentoDet." + unit +
         " / ISNULL(NULLIF(CAST(Di_PedimentoDet.Pid_Cantidad AS FLOAT), 0), 1))) / "
         "(ISNULL(NULLIF(CAST(Di_PedimentoDet.Pid_CantidadSaldo AS FLOAT), 0) / "
         "ISNULL(NULLIF(CAST(Di_PedimentoDet.Pid_Cantidad AS FLOAT), 0), 1), 1))";
}

// Balances report. The joins are outer, but the WHERE test on Psa_Saldo discards any line without
// a balance row, since NULL > 0 is not true.
std::string balances(const std::string& top, bool onlyUnexpired, const AssembleFn& assemble) {
  const std::string s =
      "SELECT NumeroPedimento, AgP_Patente, ClP_Clave, Pim_FechaPago, Pid_CantidadUMC, Psa_SaldoUMC, Psa_SaldoUMT, "
      "Psa_FechaEntrada, Fra_Fraccion, Pid_NoParte, Pid_Descripcion, Med_Comercial, Pid_CantidadUMT, Med_Fraccion, "
      "Psa_FechaVencimiento";
  std::string q = "SELECT TOP " + top +
                  " Di_Pedimento.Adu_AduanaSecc + '-' + Di_Pedimento.AgP_Patente + '-' + Di_Pedimento.Pim_Folio AS "
                  "NumeroPedimento, "
                  "Di_Pedimento.AgP_Patente, Di_Pedimento.ClP_Clave, Di_Pedimento.Pim_FechaPago, "
                  "Di_PedimentoDet.Pid_CantidadUMC, Di_PedimentoSaldo.Psa_FechaVencimiento, " +
                  balanceIn("Pid_CantidadUMC") + " AS Psa_SaldoUMC, " + balanceIn("Pid_CantidadUMT") +
                  " AS Psa_SaldoUMT, "
                  "Di_PedimentoSaldo.Psa_FechaEntrada, "
                  "Di_PedimentoDet.Fra_Fraccion, Di_PedimentoDet.FIm_Folio, Di_PedimentoDet.Pid_NoParte, "
                  "Di_PedimentoDet.Pid_Descripcion, "
                  "Di_PedimentoDet.Med_Comercial, Di_PedimentoDet.Pid_CantidadUMT, Di_PedimentoDet.Med_Fraccion "
                  "FROM @NOMBREBD.dbo.Di_Pedimento "
                  "LEFT OUTER JOIN @NOMBREBD.dbo.Di_PedimentoDet ON Di_Pedimento.Pim_Consecutivo = "
                  "Di_PedimentoDet.Pim_Consecutivo "
                  "LEFT OUTER JOIN @NOMBREBD.dbo.Di_PedimentoSaldo ON Di_PedimentoDet.Pid_Consecutivo = "
                  "Di_PedimentoSaldo.Pid_Consecutivo "
                  "WHERE (Di_PedimentoSaldo.Psa_Saldo > 0) ";
  // GETDATE()+10 adds ten days to the current date and time, so a balance due within the next ten
  // days is left out.
  if (onlyUnexpired) q += "AND Di_PedimentoSaldo.Psa_FechaVencimiento > GETDATE()+ 10 ";
  q += "AND Di_Pedimento.Pim_FechaPago >= :FechaIni AND Di_Pedimento.Pim_FechaPago <= :FechaFin " +
       keyExclusions("Di_Pedimento", "Pim_Equipo");
  // Only this builder passes "S" as the EsSaldo argument.
  return assemble(s, q, "S") + " ORDER BY NumeroPedimento, Pim_FechaPago";
}

// Exits report: export declarations, CTM invoices when includeCtm, and imports keyed F4 or AV, all
// shaped as export rows. UNION ALL pairs columns by position and takes the names of the first
// part, so every part must list its columns in the order of s.
std::string exits(const std::string& top, bool includeCtm, const AssembleFn& assemble) {
  const std::string s =
      "SELECT NumeroPedimento, Pex_Consecutivo, ClP_Clave, Adu_AduanaSecc, AgP_Patente, Reg_Clave, Pex_FechaPago, "
      "Pex_FechaSalida, Med_Fraccion, Ped_CantidadUMT, Ped_NoParte, Ped_Descripcion, Ped_CantidadUMC, "
      "Med_Comercial, Ped_Secuencia, Fra_Fraccion";
  // Declarations keyed 'CS' are numbered by folio alone and shown as 'CTM', the same number form
  // and key the invoice part gives; every other declaration gets section-patent-folio.
  const std::string exportDeclarations =
      "SELECT TOP " + top +
      " CASE WHEN De_Pedimento.ClP_Clave = 'CS' THEN De_Pedimento.Pex_Folio ELSE De_Pedimento.Adu_AduanaSecc + '-' "
      "+ De_Pedimento.AgP_Patente + '-' + De_Pedimento.Pex_Folio END AS NumeroPedimento, "
      "De_Pedimento.Pex_Consecutivo, CASE WHEN De_Pedimento.ClP_Clave = 'CS' THEN 'CTM' ELSE De_Pedimento.ClP_Clave "
      "END AS ClP_Clave, De_Pedimento.Adu_AduanaSecc, De_Pedimento.AgP_Patente, "
      "De_Pedimento.Reg_Clave, De_Pedimento.Pex_FechaPago, De_Pedimento.Pex_FechaSalida, "
      "De_PedimentoDet.Med_Fraccion, De_PedimentoDet.Ped_CantidadUMT, De_PedimentoDet.Ped_NoParte, "
      "De_PedimentoDet.Ped_Descripcion, De_PedimentoDet.Ped_CantidadUMC, De_PedimentoDet.Med_Comercial, "
      "De_PedimentoDet.Ped_Secuencia, De_PedimentoDet.Fra_Fraccion "
      "FROM @NOMBREBD.dbo.De_Pedimento "
      "INNER JOIN @NOMBREBD.dbo.De_PedimentoDet ON De_Pedimento.Pex_Consecutivo = De_PedimentoDet.Pex_Consecutivo "
      "WHERE De_Pedimento.Pex_FechaPago >= :Fechaini "
      "AND De_Pedimento.Pex_FechaPago <= :FechaFin "
      "AND De_Pedimento.Pex_Estatus NOT IN ('R','D') " +
      keyExclusions("De_Pedimento", "Pex_Equipo");
  // Invoices fill Reg_Clave with '' and both date columns with the invoice date; quantities are
  // the invoice quantity times the conversion factor of each unit.
  const std::string ctmInvoices =
      " UNION ALL SELECT TOP " + top +
      " De_Factura.Fex_Folio  AS NumeroPedimento, "
      "De_Factura.Fex_Consecutivo, 'CTM' AS ClP_Clave, De_Factura.Adu_AduanaSecc, De_Factura.AgP_Patente, "
      "'', De_Factura.Fex_Fecha, De_Factura.Fex_Fecha, "
      "De_FacturaDet.Med_ExpMX, De_FacturaDet.Fed_Cantidad * De_FacturaDet.Fed_FactConvMx AS Ped_CantidadUMT, "
      "De_FacturaDet.Fed_NoParte, "
      "De_FacturaDet.Fed_DescripcionEsp, De_FacturaDet.Fed_Cantidad * De_FacturaDet.Fed_FactConvCom AS "
      "Ped_CantidadUMC, "
      "De_FacturaDet.Med_Comercial, De_FacturaDet.Fed_SecuenciaFact, "
      "De_FacturaDet.Fra_ExpMX "
      "FROM @NOMBREBD.dbo.De_Factura "
      "INNER JOIN @NOMBREBD.dbo.De_FacturaDet ON De_Factura.Fex_Consecutivo = De_FacturaDet.Fex_Consecutivo "
      "WHERE De_Factura.Fex_Fecha >= :Fechaini "
      "AND De_Factura.Fex_Fecha <= :FechaFin "
      "AND De_Factura.ClP_Clave IN ('CS')";
  // F4 is also in kExclusionsB, so those declarations drop out of entries and balances and appear
  // here instead. This part applies no keyExclusions.
  const std::string importsAsExits =
      "SELECT TOP " + top +
      " Di_Pedimento.Adu_AduanaSecc + '-' + Di_Pedimento.AgP_Patente + '-' + Di_Pedimento.Pim_Folio AS "
      "NumeroPedimento, "
      "Di_Pedimento.Pim_Consecutivo, Di_Pedimento.ClP_Clave, Di_Pedimento.Adu_AduanaSecc, Di_Pedimento.AgP_Patente, "
      "Di_Pedimento.Reg_Clave, Di_Pedimento.Pim_FechaPago, Di_Pedimento.Pim_FechaEntrada, "
      "Di_PedimentoDet.Med_Fraccion, Di_PedimentoDet.Pid_CantidadUMT, Di_PedimentoDet.Pid_NoParte, "
      "Di_PedimentoDet.Pid_Descripcion, Di_PedimentoDet.Pid_CantidadUMC, Di_PedimentoDet.Med_Comercial, "
      "Di_PedimentoDet.Pid_Secuencia, Di_PedimentoDet.Fra_Fraccion "
      "FROM @NOMBREBD.dbo.Di_Pedimento "
      "INNER JOIN @NOMBREBD.dbo.Di_PedimentoDet ON Di_Pedimento.Pim_Consecutivo = Di_PedimentoDet.Pim_Consecutivo "
      "WHERE Di_Pedimento.Pim_FechaPago >= :Fechaini "
      "AND Di_Pedimento.Pim_FechaPago <= :FechaFin "
      "AND Di_Pedimento.Pim_Estatus NOT IN ('R','D') "
      "AND (Di_Pedimento.CLP_Clave IN ('F4', 'AV') "
      "OR ISNULL(Di_Pedimento.ClP_PedR1Nvo,'') IN ('F4', 'AV'))";
  // The union is read through s as the derived table TablaIni, so the per-database query already
  // has the outer shape; each part keeps its own TOP.
  const std::string q = s + " FROM (" + exportDeclarations + (includeCtm ? ctmInvoices : std::string()) +
                        " UNION ALL " + importsAsExits + ") AS TablaIni";
  return assemble(s, q, "N") + " ORDER BY Pex_FechaPago, NumeroPedimento";
}

// Pex_Consecutivo is numbered per client database, and in the exits report
// it also carries the numbers of CTM invoices and of imports counted as
// exits: alone it would pick up the taxes of other declarations. A template
// that also links NumeroPedimento gets only the taxes of the declaration
// with that number; without it (NULL) every database's are read.
std::string exitTaxes(const AssembleFn& assemble) {
  // NumeroPedimento is rebuilt with the same CASE as in exits, so a number taken from that report
  // matches. The tax rows carry no number of their own, hence the EXISTS against De_Pedimento.
  return assemble("SELECT Pex_Consecutivo, Con_ClaveAbrevia, Pet_PagoTotMN",
                  "SELECT Pex_Consecutivo, Con_ClaveAbrevia, Pet_PagoTotMN FROM @NOMBREBD.dbo.De_PedimentoContrib "
                  "WHERE De_PedimentoContrib.Pex_Consecutivo = :Pex_Consecutivo AND Con_ClaveAbrevia <> 'IVA/PRV' "
                  "AND (:NumeroPedimento IS NULL OR EXISTS (SELECT 1 FROM @NOMBREBD.dbo.De_Pedimento "
                  "WHERE De_Pedimento.Pex_Consecutivo = De_PedimentoContrib.Pex_Consecutivo "
                  "AND CASE WHEN De_Pedimento.ClP_Clave = 'CS' THEN De_Pedimento.Pex_Folio "
                  "ELSE De_Pedimento.Adu_AduanaSecc + '-' + De_Pedimento.AgP_Patente + '-' + De_Pedimento.Pex_Folio "
                  "END = :NumeroPedimento))",
                  "N");
}

}  // namespace

std::string periodStatement(const std::string& templateName, const std::string& dataset,
                            const PeriodStatementOptions& options, const AssembleFn& assemble) {
  // The limit goes into the SQL as text, so every part gets the same TOP.
  const std::string top = std::to_string(options.top);
  if (templateName == "RepEntradasTempxPeriodo.fr3" && dataset == "Command") return entries(top, assemble);
  if (templateName == "RepSaldoImpTempxPeriodo.fr3" && dataset == "Command")
    return balances(top, options.onlyUnexpired, assemble);
  if (templateName == "RepSalidasTempxPeriodo.fr3" && dataset == "Command")
    return exits(top, options.includeCtm, assemble);
  if (templateName == "RepSalidasTempxPeriodo.fr3" && dataset == "Contribuciones") return exitTaxes(assemble);
  return "";
}

}  // namespace orva::reports
