// The check an auditor runs on a module folder's logs: the activity log and
// the files log, each against the tamper-evident chain kept beside it, with
// the signing key of the folder's deployment settings. Reads only.
#pragma once

#include <filesystem>
#include <ostream>

namespace orva::app {

// Writes one verdict per log (and the notes an auditor should read) to
// `out`; returns 0 when every log present is intact, 1 when a log was
// changed, 2 when the folder cannot be checked (its settings do not load).
int verifyLogs(const std::filesystem::path& moduleFolder, std::ostream& out);

}  // namespace orva::app
