// The session module: one per browser session.
//
// Owns the session's two connections (aCnnITMain for every query, oConn for
// the report engine), the records every screen shares (users, company,
// addresses, client databases, database version), the session's state, its
// activity lines and the query helpers. Created by the session layer before
// the login form and destroyed when the session ends; tests drive
// UniGUIMainModuleCreate/Destroy directly. Used only by requests of its own
// session, one at a time: no lock of its own. Screens reach it through
// UniMainModule().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/DateTime.h"
#include "platform/db/Query.h"
#include "platform/ui/SessionModuleBase.h"

namespace orva::server {
class TUniServerModule;
}

namespace orva::session {

// Year, month and day of a date as the database reads it.
struct TResultRec {
  int Anio = 0;
  int Mes = 0;
  int Dia = 0;
};

class TUniMainModule : public ui::SessionModuleBase {
 public:
  // `server` defaults to the process-wide server module.
  explicit TUniMainModule(server::TUniServerModule* server = nullptr);
  ~TUniMainModule() override;

  // Session start: theme, connection settings copied from the server module,
  // main connection configured and company record opened, report connection,
  // activity list. A failed connection throws out of here; later steps are
  // skipped then.
  void UniGUIMainModuleCreate() override;
  // Session end: closing log line (and summary mail) for a flagged user.
  void UniGUIMainModuleDestroy() override;

  // Configures and opens aCnnITMain from the copied settings, then opens the
  // company record. Does nothing when already connected.
  void ConfigurarConexion();

  // Appends a line to the activity log file and, when it exists, to
  // FSessionLog. A file error reaches the caller (the line is then not kept).
  void WriteToLog(const std::string& message);

  // The statement over all client databases: Select + " FROM (" + one copy of
  // SQLConsulta per taken database ("@NOMBREBD" -> "[name]") joined by
  // UNION ALL + ") AS Tabla ". EsSaldo "S" takes only balance databases.
  std::string EnunciadoSQL(const std::string& Select, const std::string& SQLConsulta, const std::string& EsSaldo);
  // Column NombreCampo of the first row as integer / text; 0 / "" for NULL or no row.
  std::int64_t QryUnoValorInt(const std::string& Enunciado, const std::string& NombreCampo);
  std::string QryUnoValorString(const std::string& Enunciado, const std::string& NombreCampo);
  // Orders the loaded rows of Query by FieldName (opening it when closed).
  void SortColumn(db::Query& Query, const std::string& FieldName, bool Dir);
  // Year, month and day of dtFecha as the database reads it.
  TResultRec EncodeFecha(const db::DateTime& dtFecha);

  // Plain text of a scrambled password: hexadecimal pairs XOR the reversed
  // key. One byte per character (codes 0-255, as stored). Never fails.
  static std::string fStrXorSpecialDecode(std::string_view sKey, std::string_view sDecode);
  static std::string ReverseString(std::string_view AText);

  // The session's activity list, or nullptr when creation stopped before it.
  const std::vector<std::string>* SessionLog() const { return FSessionLog.get(); }

  // Session values.
  std::string FDataBase, FServer, FUser, FPassword;
  bool fConnesso = false;
  std::unique_ptr<std::vector<std::string>> FSessionLog;
  std::unique_ptr<std::vector<std::string>> LSTQry;
  std::uint32_t Color = 0;  // red in the low byte, then green, then blue
  db::DateTime FechaIniApartadoC;
  bool FAvisoEntradaWEB = false;
  std::string FUsuarioLogin;
  db::DateTime FSessionStart;
  std::string FIPCliente;
  std::string CTM;

  // Connections and shared queries.
  db::Connection aCnnITMain;
  db::Connection oConn;
  db::Query qryCa_UsuarioLogin;
  db::Query qryCa_Empresa;
  db::Query qryCa_ClienteDireccion;
  db::Query qryCa_ClienteBD;
  db::Query qryNombreBD;
  db::Query qryVersionApartadoA;
  db::Query qryValor;
  db::Query FDQuery;
  // Grid queries of the data views; each holds a statement over the
  // session's own database until a view loads its own.
  db::Query qryCa_Productos;
  db::Query qryCa_Materiales;
  db::Query qryEntradas;
  db::Query qryEntradasActivoFijo;
  db::Query qrySalidasActivoFijo;

  // Sends the session summary mail (sendSessionSummary: posted to the
  // outbox, never waiting for the mail server); tests may replace it. Errors
  // it raises are ignored at session end.
  std::function<void(TUniMainModule&)> EnviarResumenSesion;

  // Default theme of sessions started before any sign-in chose one.
  static constexpr const char* kDefaultTheme = "uni_emerald";

 private:
  // The data-view queries' statements before their first load.
  void setDataViewStatements();

  server::TUniServerModule* server_;
};

// The session module of the session whose request runs on this thread.
TUniMainModule* UniMainModule();

// A date in the short date form used in messages: "dd/mm/yyyy".
std::string shortDate(const db::DateTime& date);

}  // namespace orva::session
