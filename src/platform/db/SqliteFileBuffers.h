// Buffers for the embedded engine's files, against the cost of a system
// call per page on a virtual machine.
//
// A large ORDER BY sorts in runs that the engine writes to a temporary file
// and merges back, one page (4 KiB) per system call each way, after reading
// the table a page per call too: for 17 MiB of sorted rows some 12,000
// calls, a third of the time of the whole statement. Through this layer the
// temporary files are written in pieces of 64 KiB and read back through
// windows of 64 KiB (one per run being merged), with the same bytes and the
// same errors: a write that fails comes out of the next call on that file, so
// that the statement fails instead of reading what was never written. A
// database read in order (a scan) is read through windows as well, forgotten
// whenever the connection's locks change: its bytes can change only between
// this connection's transactions. Pages looked up alone, journals, logs and
// shared memory go to the system's files as before.
#pragma once

#include <optional>

#include "platform/base/CommittedFile.h"

struct sqlite3_vfs;

namespace orva::db {

// Makes the buffered layer the engine's default for every connection opened
// afterwards. Once per process; any thread.
void installSqliteFileBuffers();

// The layer over `under`, registered as `name` (kept alive by the caller; not
// the default), for tests: `fault` fails the temporary files' writes once so
// many bytes went through, as a full disk does. Returns the registered layer.
sqlite3_vfs* registerSqliteFileBuffers(sqlite3_vfs* under, const char* name,
                                       std::optional<base::WriteFault> fault = std::nullopt);

}  // namespace orva::db
