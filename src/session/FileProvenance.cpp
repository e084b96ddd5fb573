/*
 * Records the origin of a downloadable file in a fixed order. First comes an indented JSON sidecar
 * beside the file, then one line in the files log, then, for sessions with FAvisoEntradaWEB set, a
 * short line in the activity log. recordFileOrigin wraps this work, so any failure removes both
 * the file and its sidecar before the exception goes on. The record takes the session's login,
 * database and client address, and the file's size and SHA-256.
 */
#include "session/FileProvenance.h"

#include <nlohmann/json.hpp>

#include "platform/base/CommittedFile.h"
#include "platform/base/ModuleFolder.h"
#include "platform/crypto/Digest.h"
#include "session/ActivityLog.h"
#include "session/TUniMainModule.h"

namespace orva::session {
namespace fs = std::filesystem;

std::string signedInUser(TUniMainModule& module) {
  db::Query& user = module.qryCa_UsuarioLogin;
  // The open login query's Usu_Login wins; a closed or empty query, or a missing column, falls
  // back to FUsuarioLogin.
  if (user.active() && !user.eof())
    if (const db::Field* f = user.findField("Usu_Login")) return f->asString();
  return module.FUsuarioLogin;
}

namespace {

std::string writeOrigin(TUniMainModule* module, const fs::path& file, const FileOrigin& origin) {
  // Hashed before the sidecar exists, so the digest covers only the file's own bytes.
  const crypto::FileDigest digest = crypto::sha256OfFile(file);
  // ordered_json keeps keys in insertion order, so the sidecar and the log line list them in the
  // order written here.
  nlohmann::ordered_json record;
  record["archivo"] = file.filename().string();
  record["origen"] = origin.source;
  nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
  for (const auto& [name, value] : origin.parameters) parameters[name] = value;
  record["parametros"] = parameters;
  const std::string user = module ? signedInUser(*module) : std::string();
  record["usuario"] = user;
  record["base_datos"] = module ? module->FDataBase : std::string();
  record["ip"] = module ? module->FIPCliente : std::string();
  // A negative count is stored as JSON null.
  if (origin.rows >= 0)
    record["registros"] = origin.rows;
  else
    record["registros"] = nullptr;
  record["inicio"] = origin.started.toSecondsString();
  record["fin"] = db::DateTime::now().toSecondsString();
  record["bytes"] = digest.bytes;
  record["sha256"] = digest.sha256;
  // Text kept as it is (UTF-8), not escaped: the log is read by people.
  const std::string text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  // "report.xlsx" gets "report.xlsx.origen.json".
  const fs::path sidecar = fs::path(file).concat(kOriginSuffix);
  try {
    base::CommittedFile out(sidecar);
    out.write(record.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    out.commit();
  } catch (const base::FileWriteError&) {
    throw LogFileError("No se puede escribir " + sidecar.filename().string());
  }
  appendLogLine(base::moduleFolder() / kFilesLogFileName, activityLine(text));
  // With 120 rows the text ends " (120 registros, SHA-256 " plus the first 16 hex digits and ")";
  // with -1 only the SHA-256 part is in parentheses.
  if (module && module->FAvisoEntradaWEB)
    module->WriteToLog("El usuario de " + user + " generó el archivo " + file.filename().string() +
                       (origin.rows >= 0 ? " (" + std::to_string(origin.rows) + " registros" : " (") +
                       (origin.rows >= 0 ? ", " : "") + "SHA-256 " + digest.sha256.substr(0, 16) + ")");
  return text;
}

}  // namespace

std::string recordFileOrigin(TUniMainModule* module, const fs::path& file, const FileOrigin& origin) {
  try {
    return writeOrigin(module, file, origin);
  } catch (...) {
    // Not handed out, so not kept either.
    std::error_code ignored;  // the failure being raised is what gets reported
    // The error_code overloads do not throw, so the cleanup cannot replace the exception being
    // rethrown.
    fs::remove(fs::path(file).concat(kOriginSuffix), ignored);
    fs::remove(file, ignored);
    throw;
  }
}

}  // namespace orva::session
