/*
 * Implements the session's main module. It owns the main connection aCnnITMain, a second
 * connection oConn, and the queries bound to aCnnITMain, and sets their SQL at construction.
 * UniGUIMainModuleCreate copies the theme, row budget and connection settings from the server
 * module, connects, and starts the session log and clock. UniGUIMainModuleDestroy logs the logout
 * and calls EnviarResumenSesion, then drops the log. WriteToLog feeds both the activity file and
 * the in-memory log that the summary mail reads. The remaining helpers serve the screens: a
 * statement joined across client databases, single-value reads, sorting, date parts and a hex/XOR
 * decode.
 */
#include "session/TUniMainModule.h"

#include <cstdio>

#include "platform/base/Calendar.h"
#include "platform/base/Text.h"
#include "platform/config/DeploymentSettings.h"
#include "server/TUniServerModule.h"
#include "session/ActivityLog.h"
#include "session/SessionSummaryMail.h"

namespace orva::session {
namespace {

// Default parameters of the main connection, standing in for the settings
// file when it gives no password. Values come from the deployment settings.
std::vector<std::string> defaultMainParams() {
  // current() can throw config::DeploymentError, which the constructor catches around its call.
  const auto& d = config::DeploymentSettings::current();
  return {"DriverID=MSSQL",           "Server=" + d.dbServer, "Database=" + d.dbDatabase, "User_Name=" + d.dbUser,
          "Password=" + d.dbPassword, "Pooled=True",          "MonitorBy=FlatFile"};
}

}  // namespace

// Every query is bound to aCnnITMain here. A null server falls back to the process's
// UniServerModule().
TUniMainModule::TUniMainModule(server::TUniServerModule* server)
    : qryCa_UsuarioLogin(&aCnnITMain),
      qryCa_Empresa(&aCnnITMain),
      qryCa_ClienteDireccion(&aCnnITMain),
      qryCa_ClienteBD(&aCnnITMain),
      qryNombreBD(&aCnnITMain),
      qryVersionApartadoA(&aCnnITMain),
      qryValor(&aCnnITMain),
      FDQuery(&aCnnITMain),
      qryCa_Productos(&aCnnITMain),
      qryCa_Materiales(&aCnnITMain),
      qryEntradas(&aCnnITMain),
      qryEntradasActivoFijo(&aCnnITMain),
      qrySalidasActivoFijo(&aCnnITMain),
      server_(server ? server : server::UniServerModule()) {
  Theme = kDefaultTheme;
  // The mail sender is stored as a callable. UniGUIMainModuleDestroy calls it only when it is set.
  EnviarResumenSesion = [](TUniMainModule& module) { sendSessionSummary(module); };
  // When the deployment settings are missing, construction still succeeds, but the connection is
  // left without parameters.
  try {
    aCnnITMain.setParams(defaultMainParams());
  } catch (const config::DeploymentError&) {
    // Without deployment settings the main connection has no defaults; it
    // fails with the layer's own message when first used.
  }
  qryCa_UsuarioLogin.setSQL(
      "SELECT u.Usu_Consecutivo, u.Usu_Login, u.Usu_Password, u.Usu_ColorRenglonActivo, u.Usu_ColorRenglonAlt, "
      "u.Usu_UsoAmbiente, u.Usu_SkinIndex, u.Usu_FechaPass, u.Usu_ExpiraPass, u.Usu_DiferenciaAsigAut, "
      "u.Usu_DiferenciaAsigAutMN, u.Usu_Email, u.Usu_AvisoEntradaWEB, u.Usu_SecretKey "
      "FROM Ca_Usuario u WHERE ISNULL(Usu_Activo,'S') = 'S'");
  // Reads the single company row. ConfigurarConexion opens this query, and sendSessionSummary
  // reads its mail settings and Cli_Razon.
  qryCa_Empresa.setSQL(
      "SELECT TOP (1) Ca_Cliente.Cli_Consecutivo, Ca_Cliente.Cli_Corto, Ca_Cliente.Cli_Razon, "
      "Ca_Cliente.Cli_TipoEmpresa, Ca_Cliente.Cli_TipoProvee, Ca_Cliente.Cli_EsEmpresa, RFC.ClP_Valor AS RFC, "
      "IMMEX.ClP_Valor AS IMMEX, Ca_ClienteTransmision.Cli_Email, Ca_ClienteTransmision.Cli_PopServer, "
      "Ca_ClienteTransmision.Cli_SMTPServer, Ca_ClienteTransmision.Cli_UserName, "
      "Ca_ClienteTransmision.Cli_ClaveEmail, Ca_ClienteTransmision.Cli_UseAuth, Ca_ClienteTransmision.Cli_SMTPPort, "
      "Ca_Cliente.Cli_MatUtilizadosEsBOM, Ca_Cliente.Cli_MultiFactAutWEB, Ca_Cliente.Cli_FechaIniApartadoC\r\n"
      "FROM Ca_Cliente\r\n"
      "LEFT JOIN Ca_ClientePermiso AS RFC ON Ca_Cliente.Cli_Consecutivo = RFC.Cli_Consecutivo AND RFC.ReP_Clave = "
      "'RFC'\r\n"
      "LEFT JOIN Ca_ClientePermiso AS IMMEX ON Ca_Cliente.Cli_Consecutivo = IMMEX.Cli_Consecutivo AND "
      "IMMEX.ReP_Clave = 'IMMEX'\r\n"
      "LEFT JOIN Ca_ClienteTransmision ON Ca_Cliente.Cli_Consecutivo = Ca_ClienteTransmision.Cli_Consecutivo\r\n"
      "WHERE Ca_Cliente.Cli_EsEmpresa = 'S'");
  // Lists the client databases, with null saldo/vencido flags read as 'N'. EnunciadoSQL walks
  // these rows.
  qryCa_ClienteBD.setSQL(
      "SELECT     Cli_NombreBD, ISNULL(Cli_ConsideraSaldo,'N') AS Cli_ConsideraSaldo, \r\n"
      "ISNULL(Cli_ConsideraVencido,'N') AS Cli_ConsideraVencido\r\n"
      "FROM         Ca_ClienteBD");
  // EnunciadoSQL locates each client database name in this server list and skips names that are
  // not found.
  qryNombreBD.setSQL(
      "SELECT     name as database_name\r\n"
      "FROM         master..sysdatabases\r\n"
      "WHERE     name like 'ORVAP_%'\r\n"
      "and name not like 'ORVAP_Modelo%'\r\n"
      "order by name");
  // Reads the Ve_VersionBD of the newest row by Ve_Fecha.
  qryVersionApartadoA.setSQL(
      "SELECT     TOP (1) Ve_VersionBD\r\n"
      "FROM         Cf_Version\r\n"
      "ORDER BY Ve_Fecha DESC");
  setDataViewStatements();
}

void TUniMainModule::setDataViewStatements() {
  // The shared text ends in "AND ", so each query appends its own Tim_Clave filter. A 10-character
  // fraction "8471300101" gives Fra_Fraccion "84713001" and Nico "01"; a shorter one gives Nico
  // ''.
  const std::string parts =
      "SELECT Ca_Parte.Par_Consecutivo, Ca_Parte.Par_NoParte, Ca_Parte.Tim_Clave, Ca_Parte.Par_DescripcionEsp, "
      "Fraccion.Fra_Fraccion, Fraccion.Nico, Fraccion.UMT\r\n"
      "FROM Ca_Parte LEFT OUTER JOIN (SELECT LEFT(Ca_ParteFraccion.Fra_Fraccion, 8) AS Fra_Fraccion, "
      "CASE WHEN LEN(Ca_ParteFraccion.Fra_Fraccion) = 10 THEN RIGHT(Ca_ParteFraccion.Fra_Fraccion, 2) ELSE '' END AS "
      "Nico, "
      "Ca_ParteFraccion.Par_Consecutivo AS Par_ConsecutivoF, Ca_FArancelaria.Med_Clave AS UMT\r\n"
      "FROM Ca_ParteFraccion INNER JOIN Ca_FArancelaria ON Ca_ParteFraccion.Fra_Fraccion = "
      "Ca_FArancelaria.Fra_Fraccion "
      "AND Ca_ParteFraccion.Pai_Clave = Ca_FArancelaria.Pai_Clave\r\n"
      "WHERE Ca_ParteFraccion.Pai_Clave = 'MEX' AND Ca_ParteFraccion.Tfr_Clave = 'No Aplica') AS Fraccion "
      "ON Ca_Parte.Par_Consecutivo = Fraccion.Par_ConsecutivoF\r\n"
      "WHERE Ca_Parte.Par_NoParte <> '' AND ";
  qryCa_Productos.setSQL(parts + "(Ca_Parte.Tim_Clave IN ('PT', 'SUB'))");
  qryCa_Materiales.setSQL(parts + "(Ca_Parte.Tim_Clave NOT IN ('PT', 'SUB', 'EQ', 'HERR', 'MAQ', 'REF', 'CONT'))");
  // Lists pedimentos outside statuses 'R' and 'D', with a composite key built as
  // section-patent-folio.
  qryEntradas.setSQL(
      "SELECT Adu_AduanaSecc+'-'+AgP_Patente+'-'+Pim_Folio AS PedimentoCompl, ClP_Clave, Pim_Consecutivo, "
      "Pim_FechaPago, Pim_FechaEntrada, ClP_PedR1Nvo\r\n"
      "FROM Di_Pedimento WHERE Pim_Estatus NOT IN ('R','D')");
  // Unlike the parts text, this trims the fraction before measuring it, so trailing spaces do not
  // hide the 10-character case.
  const std::string nico =
      "CASE WHEN LEN(RTRIM(Fra_Fraccion)) = 10 THEN RIGHT(RTRIM(Fra_Fraccion), 2) ELSE '' END AS Nico";
  const std::string importLines =
      "FROM Di_PedimentoDet INNER JOIN Di_Pedimento ON Di_PedimentoDet.Pim_Consecutivo = "
      "Di_Pedimento.Pim_Consecutivo\r\n"
      "WHERE Di_Pedimento.Pim_Estatus NOT IN ('R','D') AND ";
  // A correlated subquery yields one container value per import line, aliased with the column's
  // own name.
  auto importItem = [](const char* column) {
    return std::string("(SELECT TOP 1 ") + column +
           " FROM Di_PedimentoCont WHERE Di_PedimentoCont.Pid_Consecutivo = Di_PedimentoDet.Pid_Consecutivo) AS " +
           column;
  };
  auto exportItem = [](const char* column) {
    return std::string("(SELECT TOP 1 ") + column +
           " FROM De_PedimentoCont WHERE De_PedimentoCont.Ped_Consecutivo = De_PedimentoDet.Ped_Consecutivo) AS " +
           column;
  };
  // Import lines of equipment under V1 (directly or through R1), plus the AF, H3 and A6 keys
  // directly or through R1.
  qryEntradasActivoFijo.setSQL(
      "SELECT Pid_Descripcion, Pid_Cantidad, Di_PedimentoDet.Med_Clave, LEFT(Fra_Fraccion, 8) AS Fra_Fraccion, " +
      nico +
      ", Pim_FechaEntrada, Adu_AduanaSecc+'-'+AgP_Patente+'-'+Pim_Folio AS Pedimento, ClP_Clave, Pim_FechaPago, " +
      importItem("Pie_Marca") + ", " + importItem("Pie_Modelo") + ", " + importItem("Pie_Serie") + "\r\n" +
      importLines +
      "((ISNULL(Pim_Equipo,'N') = 'S' AND (ClP_Clave = 'V1' OR (ClP_Clave = 'R1' AND ClP_PedR1Nvo = 'V1'))) "
      "OR ClP_Clave IN ('AF', 'H3', 'A6') OR (ClP_Clave = 'R1' AND ClP_PedR1Nvo IN ('AF', 'H3', 'A6')))");
  // Export lines and F5 import lines are joined with UNION ALL. The import branch puts
  // Pim_FechaPago in the date column, whose name Pex_FechaSalida comes from the first branch.
  qrySalidasActivoFijo.setSQL(
      "SELECT Ped_Descripcion, Ped_Cantidad, Med_Clave, Fra_Fraccion, Nico, Pex_FechaSalida, Pedimento, ClP_Clave, "
      "Pex_FechaPago, Pee_Marca, Pee_Modelo, Pee_Serie FROM (\r\n"
      "SELECT Ped_Descripcion, Ped_Cantidad, De_PedimentoDet.Med_Clave, LEFT(Fra_Fraccion, 8) AS Fra_Fraccion, " +
      nico +
      ", Pex_FechaSalida, Adu_AduanaSecc+'-'+AgP_Patente+'-'+Pex_Folio AS Pedimento, ClP_Clave, Pex_FechaPago, " +
      exportItem("Pee_Marca") + ", " + exportItem("Pee_Modelo") + ", " + exportItem("Pee_Serie") +
      "\r\nFROM De_PedimentoDet INNER JOIN De_Pedimento ON De_PedimentoDet.Pex_Consecutivo = "
      "De_Pedimento.Pex_Consecutivo\r\n"
      "WHERE De_Pedimento.Pex_Estatus NOT IN ('R','D') AND ISNULL(Pex_Equipo,'N') = 'S' AND (ClP_Clave IN ('V1', 'RT', "
      "'H1') OR (ClP_Clave = 'R1' AND ClP_PedR1Nvo IN ('V1', 'RT', 'H1')))\r\n"
      "UNION ALL\r\n"
      "SELECT Pid_Descripcion, Pid_Cantidad, Di_PedimentoDet.Med_Clave, LEFT(Fra_Fraccion, 8) AS Fra_Fraccion, " +
      nico + ", Pim_FechaPago, Adu_AduanaSecc+'-'+AgP_Patente+'-'+Pim_Folio, ClP_Clave, Pim_FechaPago, " +
      importItem("Pie_Marca") + ", " + importItem("Pie_Modelo") + ", " + importItem("Pie_Serie") + "\r\n" +
      importLines + "(ClP_Clave = 'F5' OR (ClP_Clave = 'R1' AND ClP_PedR1Nvo = 'F5'))) AS TablaIni");
}

// The queries close before the connections, and oConn closes before aCnnITMain.
TUniMainModule::~TUniMainModule() {
  // Queries first: they point at the connections.
  for (db::Query* q : {&qryCa_UsuarioLogin, &qryCa_Empresa, &qryCa_ClienteDireccion, &qryCa_ClienteBD, &qryNombreBD,
                       &qryVersionApartadoA, &qryValor, &FDQuery, &qryCa_Productos, &qryCa_Materiales, &qryEntradas,
                       &qryEntradasActivoFijo, &qrySalidasActivoFijo})
    q->close();
  oConn.close();
  aCnnITMain.close();
}

// The theme and the row budget are set even when the connection is not configured. The session
// values below are set only when it is.
void TUniMainModule::UniGUIMainModuleCreate() {
  if (server_) {
    std::string theme = server_->CurrentTheme();
    // An empty theme from the server falls back to the default.
    Theme = theme.empty() ? kDefaultTheme : theme;
  }
  fConnesso = false;
  if (server_) {
    // Every screen's rows come through aCnnITMain: its budget bounds what the
    // whole session holds.
    const std::int64_t maxRows = server_->SessionMaxRows;
    // The budget is applied to aCnnITMain, through which every screen's rows come.
    aCnnITMain.setRowBudget(maxRows, "La consulta excede el máximo de " + std::to_string(maxRows) +
                                         " registros que puede tener abierta una sesión; acote el periodo o "
                                         "cierre otras pantallas.");
  }
  // When the return is taken, fConnesso stays false and no session log exists, so WriteToLog only
  // writes the file.
  if (!server_ || !server_->FConexionConfigurada) return;

  FDataBase = server_->FDataBase;
  FServer = server_->FServer;
  FUser = server_->FUser;
  FPassword = server_->FPassword;
  // With an empty password, the constructor's default parameters stay on aCnnITMain.
  if (!FPassword.empty()) ConfigurarConexion();
  fConnesso = true;
  LSTQry = std::make_unique<std::vector<std::string>>();
  // The report engine registers its functions for the session here once it
  // exists; until then there is nothing to register.

  if (!oConn.connected()) {
    // oConn starts from aCnnITMain's current parameters, so both reach the same database.
    std::vector<std::string> params = aCnnITMain.params();
    params.push_back("Pooled=True");
    oConn.setParams(std::move(params));
    oConn.open();
  }
  // A fresh log for each session. The summary mail reads it at destroy time.
  FSessionLog = std::make_unique<std::vector<std::string>>();
  FAvisoEntradaWEB = false;
  FUsuarioLogin.clear();
  // The start is taken here. sendSessionSummary measures the duration from it to the moment of
  // sending.
  FSessionStart = db::DateTime::now();
  FIPCliente.clear();
}

void TUniMainModule::ConfigurarConexion() {
  // A connection that is already open keeps its parameters. New settings apply only after it
  // closes.
  if (aCnnITMain.connected()) return;
  aCnnITMain.close();
  aCnnITMain.clearParams();
  aCnnITMain.addParam("DriverID=MSSQL");
  aCnnITMain.addParam("Server=" + FServer);
  aCnnITMain.addParam("Database=" + FDataBase);
  aCnnITMain.addParam("User_Name=" + FUser);
  aCnnITMain.addParam("Password=" + FPassword);
  aCnnITMain.addParam("MonitorBy=Remote");
  // The value handling (empty strings kept, date-time stamps as date-times,
  // decimals of precision <= 28 and scale <= 8 as exact decimals) is the data
  // layer's fixed behaviour; no login dialog exists on this platform.
  aCnnITMain.open();
  // The company row is loaded as soon as the connection opens, before any screen or the summary
  // mail reads it.
  if (aCnnITMain.connected()) qryCa_Empresa.open();
}

void TUniMainModule::UniGUIMainModuleDestroy() {
  // The summary is sent only for users with the web entry notice and a known login. Create clears
  // both.
  if (FAvisoEntradaWEB && !FUsuarioLogin.empty()) {
    WriteToLog("El usuario de " + FUsuarioLogin + " ha cerrado sesión en la aplicación web.");
    if (EnviarResumenSesion) {
      try {
        EnviarResumenSesion(*this);
      } catch (...) {
        // Mail failures are silent: the session ends whatever the mail server says.
      }
    }
  }
  // The log is reset only after the mail call, because the summary holds a pointer into it.
  FSessionLog.reset();
  LSTQry.reset();
}

// The same formatted line goes to the activity file and, when a session log exists, to that log.
void TUniMainModule::WriteToLog(const std::string& message) {
  std::string line = activityLine(message);
  appendLogLine(activityLogPath(), line);
  if (FSessionLog) FSessionLog->push_back(std::move(line));
}

// For two present databases A and B with EsSaldo "N", the SQL "SELECT x FROM @NOMBREBD.dbo.T"
// becomes "Select FROM (SELECT x FROM [A].dbo.T … UNION ALL … [B].dbo.T) AS Tabla ".
std::string TUniMainModule::EnunciadoSQL(const std::string& Select, const std::string& SQLConsulta,
                                         const std::string& EsSaldo) {
  // Refreshing an open query picks up client databases added since the last call.
  if (qryCa_ClienteBD.active())
    qryCa_ClienteBD.refresh();
  else
    qryCa_ClienteBD.open();
  if (!qryNombreBD.active()) qryNombreBD.open();

  // With no client databases listed, the session's own database is used alone.
  if (qryCa_ClienteBD.recordCount() == 0)
    return Select + " FROM (" + text::replaceAll(SQLConsulta, "@NOMBREBD", "[" + FDataBase + "]") + ") AS Tabla ";

  std::string joined;
  std::string firstPresent;  // a present database, for the empty statement below
  for (qryCa_ClienteBD.first(); !qryCa_ClienteBD.eof(); qryCa_ClienteBD.next()) {
    const std::string name = qryCa_ClienteBD.fieldByName("Cli_NombreBD").asString();
    if (!qryNombreBD.locate("database_name", db::Value(name))) continue;
    if (firstPresent.empty()) firstPresent = name;
    // EsSaldo "N" takes every present database, and "S" takes only those with Cli_ConsideraSaldo
    // 'S'. Any other value takes none and leads to the empty statement below.
    const bool taken =
        EsSaldo == "N" || (EsSaldo == "S" && qryCa_ClienteBD.fieldByName("Cli_ConsideraSaldo").asString() == "S");
    if (!taken) continue;
    if (!joined.empty()) joined += " UNION ALL \r\n";
    joined += text::replaceAll(SQLConsulta, "@NOMBREBD", "[" + name + "]") + "\r\n";
  }
  if (joined.empty()) {
    // No database taken: a statement with the same columns that reads no
    // rows, so that the screens show an empty grid instead of a syntax error.
    std::string source =
        text::replaceAll(SQLConsulta, "@NOMBREBD", "[" + (firstPresent.empty() ? FDataBase : firstPresent) + "]");
    // WHERE 1 = 0 keeps the source's columns while returning no rows.
    joined = "SELECT * FROM (" + source + ") AS Vacia WHERE 1 = 0\r\n";
  }
  return Select + " FROM (" + joined + ") AS Tabla ";
}

// Reuses the shared qryValor and closes it after the read. A null value returns 0.
std::int64_t TUniMainModule::QryUnoValorInt(const std::string& Enunciado, const std::string& NombreCampo) {
  qryValor.close();
  qryValor.setSQL(Enunciado);
  qryValor.open();
  db::Field& field = qryValor.fieldByName(NombreCampo);
  std::int64_t result = field.isNull() ? 0 : field.asInt64();
  qryValor.close();
  return result;
}

std::string TUniMainModule::QryUnoValorString(const std::string& Enunciado, const std::string& NombreCampo) {
  // A local query, so this read does not disturb qryValor.
  db::Query query(&aCnnITMain);
  query.open(Enunciado);
  db::Field& field = query.fieldByName(NombreCampo);
  return field.isNull() ? std::string() : field.asString();
}

// When Dir is true the sort is ascending. Otherwise ":D" sorts the field descending.
void TUniMainModule::SortColumn(db::Query& Query, const std::string& FieldName, bool Dir) {
  if (!Query.active()) Query.open();
  Query.setIndexFieldNames(Dir ? FieldName : FieldName + ":D");
}

TResultRec TUniMainModule::EncodeFecha(const db::DateTime& dtFecha) {
  // The date travels as a bound date-time, not as text in the server's date
  // format: a server set to month-first would otherwise swap day and month.
  db::Query query(&aCnnITMain);
  query.setSQL("select Year(:Fecha) as Anio, Month(:Fecha) as Mes, Day(:Fecha) as Dia ");
  // fromDate drops the time of day, so only the calendar date is sent to the server.
  db::DateTime day = db::DateTime::fromDate(dtFecha.year, dtFecha.month, dtFecha.day);
  query.paramByName("Fecha").setAsDateTime(day);
  query.open();
  TResultRec r;
  r.Anio = query.fieldByName("Anio").asInteger();
  r.Mes = query.fieldByName("Mes").asInteger();
  r.Dia = query.fieldByName("Dia").asInteger();
  return r;
}

std::string TUniMainModule::ReverseString(std::string_view AText) {
  return std::string(AText.rbegin(), AText.rend());
}

// Reverses the key, reads sDecode as pairs of hex digits, and XORs each byte with the key
// character at index i mod key length.
std::string TUniMainModule::fStrXorSpecialDecode(std::string_view sKey, std::string_view sDecode) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const std::string key = ReverseString(sKey);
  // An odd trailing character is ignored; "ABC" yields one byte.
  const size_t n = sDecode.size() / 2;
  std::string result;
  result.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    int hi = hex(sDecode[2 * i]), lo = hex(sDecode[2 * i + 1]);
    // A pair holding a character that is not a hex digit becomes 32 before the XOR.
    unsigned value = (hi < 0 || lo < 0) ? 32u : static_cast<unsigned>(hi * 16 + lo);
    // With an empty key, the decoded bytes pass through unchanged.
    if (!key.empty()) value = (value & 0xFF) ^ (static_cast<unsigned char>(key[i % key.size()]) & 0xFF);
    result.push_back(static_cast<char>(value));
  }
  return result;
}

// Returns null when the current session module is not a TUniMainModule.
TUniMainModule* UniMainModule() {
  return dynamic_cast<TUniMainModule*>(ui::currentSessionModule());
}

// Uses only the date parts; the time of day is ignored.
std::string shortDate(const db::DateTime& date) {
  return calendar::formatDmy(date.year, date.month, date.day);
}

}  // namespace orva::session
