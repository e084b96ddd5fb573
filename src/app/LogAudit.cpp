/*
 * Loads the folder's deployment settings, then checks the activity log and the files log, each
 * against its chain with the settings' chain key. It writes one verdict per log, that log's notes,
 * and a closing summary. It returns 2 when the settings fail to load, otherwise 1 if any log was
 * altered, otherwise 0.
 */
#include "app/LogAudit.h"

#include <exception>
#include <string>

#include "app/Deployment.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/crypto/LogChain.h"
#include "session/ActivityLog.h"
#include "session/FileProvenance.h"

namespace orva::app {
namespace fs = std::filesystem;

int verifyLogs(const fs::path& moduleFolder, std::ostream& out) {
  config::DeploymentSettings settings;
  try {
    config::DeploymentSettings::setNaming(deploymentNaming());
    settings = config::DeploymentSettings::load(moduleFolder / deploymentNaming().settingsFileName);
  } catch (const std::exception& e) {
    out << "No se pueden comprobar los registros: " << e.what() << "\n";
    return 2;
  }
  if (settings.auditChainKey.empty())
    out << "Aviso: [audit] chain_key no está configurada; solo se comprueban los eslabones, no las firmas.\n";
  int changed = 0, checked = 0;
  for (const char* name : {session::kActivityLogFileName, session::kFilesLogFileName}) {
    const fs::path log = moduleFolder / name;
    std::error_code ec;
    // A log counts as present when either the log or its chain file exists, so a deleted log whose
    // chain remains is still checked and reported.
    if (!fs::exists(log, ec) && !fs::exists(crypto::chainPathOf(log), ec)) {
      out << name << ": no existe (nada que comprobar)\n";
      continue;
    }
    ++checked;
    const crypto::LogCheck check = crypto::verifyLogChain(log, settings.auditChainKey);
    if (check.intact)
      out << name << ": íntegro, " << check.lines << (check.lines == 1 ? " línea encadenada" : " líneas encadenadas")
          << " en " << check.segments << (check.segments == 1 ? " segmento" : " segmentos") << "\n";
    else {
      out << name << ": ALTERADO: " << check.problem << "\n";
      ++changed;
    }
    for (const std::string& note : check.notes) out << "  nota: " << note << "\n";
  }
  if (changed == 0)
    out << (checked == 0 ? "No hay registros en la carpeta.\n" : "Registros íntegros.\n");
  else
    out << changed << (changed == 1 ? " registro fue alterado.\n" : " registros fueron alterados.\n");
  out.flush();
  // A folder with no logs also returns 0; for example, one intact log and one altered log return
  // 1.
  return changed == 0 ? 0 : 1;
}

}  // namespace orva::app
