// Where a file handed out to a browser comes from. Every export, report file,
// part file and PDF that a session offers for download is recorded, without
// touching its bytes:
//
// - a sidecar "<file>.origen.json" beside it in the session's cache, with what
//   made it (screen and action or statement, parameter values and period,
//   user, database, client address, rows written, start and end time) and the
//   file's size and SHA-256;
// - the same record as one line of the files log "ORVAPradel24-archivos.log"
//   beside the activity log, for every user, so that the origin of a file
//   found later (a mail attachment, a folder of an auditor) is answered from
//   its SHA-256 alone;
// - for users whose activity is logged, a line in the activity log naming the
//   file, its rows and the start of its SHA-256.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DateTime.h"

namespace orva::session {

class TUniMainModule;

struct FileOrigin {
  std::string source;  // screen and action, for example "Entradas: exportar a Excel"
  std::vector<std::pair<std::string, std::string>> parameters;  // in the order shown on the screen
  std::int64_t rows = -1;                                       // rows written; -1: not counted
  db::DateTime started = db::DateTime::now();                   // when the work that made the file began
};

inline constexpr const char* kFilesLogFileName = "ORVAPradel24-archivos.log";
inline constexpr const char* kOriginSuffix = ".origen.json";

// The login of the user signed in to `module` ("" before the sign-in).
std::string signedInUser(TUniMainModule& module);

// Records `file`, just written completely, for the session `module` (nullptr:
// no session; user and database stay empty). Returns the record (JSON text).
// Throws LogFileError or crypto::CryptoError when the record cannot be
// written: a file whose origin is not kept is not handed out, and is removed
// (with any part of its record).
std::string recordFileOrigin(TUniMainModule* module, const std::filesystem::path& file, const FileOrigin& origin);

}  // namespace orva::session
