#include "session/ActivityLog.h"

#include <ctime>
#include <system_error>

#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/crypto/LogChain.h"

namespace orva::session {
std::filesystem::path activityLogPath() {
  return base::moduleFolder() / kActivityLogFileName;
}

std::string activityLine(std::string_view message) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string line = stamp;
  line += ": ";
  line += message;
  return line;
}

void appendLogLine(const std::filesystem::path& file, std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  crypto::LogChainOptions chain;
  if (const auto* settings = config::DeploymentSettings::installed()) {
    chain.key = settings->auditChainKey;
    chain.checkpointEvery = settings->auditCheckpointEvery;
  }
  // One write per line under the chain's lock (a file lock too, so hosts of
  // other processes sharing the folder take turns): lines never interleave.
  try {
    crypto::appendChainedLine(file, bytes, chain);
  } catch (const std::system_error& e) {
    throw LogFileError("No se puede escribir en el archivo de bitácora " + file.string() + ": " + e.code().message());
  }
}

}  // namespace orva::session
