#include "session/ActivityLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/base/ModuleFolder.h"

namespace orva::session {
namespace {

std::mutex gLogMutex;

}  // namespace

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
  std::lock_guard lock(gLogMutex);
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    throw LogFileError("No se puede abrir el archivo de bitácora " + file.string() + ": " + std::strerror(errno));
  // One write call per line; O_APPEND keeps it whole even beside writers of
  // other processes.
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (error)
    throw LogFileError("No se puede escribir en el archivo de bitácora " + file.string() + ": " + std::strerror(error));
}

}  // namespace orva::session
