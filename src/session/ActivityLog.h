// The activity log file shared by every session of the process:
// "ORVAPradel24.log" in the module's folder.
//
// Each line is "yyyy-mm-dd hh:nn:ss: message" (local time) ended by CR LF and
// written in UTF-8 (this platform has no 8-bit code page). Appends from all
// sessions go through one process-wide lock, so lines never interleave and a
// writer never fails because another one holds the file. Beside each log a
// tamper-evident chain "<log>.cadena" records every line (see
// platform/crypto/LogChain.h). Thread-safe.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orva::session {

class LogFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kActivityLogFileName = "ORVAPradel24.log";

// The log file of this module: moduleFolder()/ORVAPradel24.log.
std::filesystem::path activityLogPath();

// "yyyy-mm-dd hh:nn:ss: " + message, with the current local time.
std::string activityLine(std::string_view message);

// Appends `line` and CR LF to `file` (created when absent), under the
// process-wide lock; the file is closed before returning. Throws LogFileError
// with the system's reason when it cannot be opened or written.
void appendLogLine(const std::filesystem::path& file, std::string_view line);

}  // namespace orva::session
