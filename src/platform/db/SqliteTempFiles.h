// Buffers for the embedded engine's temporary files.
//
// A large ORDER BY sorts in runs that the engine writes to a temporary file
// and merges back, one page (4 KiB) per system call each way: for 17 MiB of
// sorted rows some 8,000 calls, a third of the time of the whole statement on
// a virtual machine. Through this layer those files are written in pieces of
// 64 KiB and read back through a few windows of 64 KiB (one per run being
// merged), with the same bytes and the same errors: a write that fails
// comes out of the next call on that file, so that the statement fails
// instead of reading what was never written.
//
// Only temporary files go through the buffers (they belong to one connection
// and nothing else reads them); databases, their journals and their shared
// memory use the system's files as before.
#pragma once

#include <optional>

#include "platform/base/CommittedFile.h"

struct sqlite3_vfs;

namespace orva::db {

// Makes the buffered layer the engine's default for every connection opened
// afterwards. Once per process; any thread.
void installSqliteTempFileBuffers();

// The layer over `under`, registered as `name` (kept alive by the caller; not
// the default), for tests: `fault` fails the temporary files' writes once so
// many bytes went through, as a full disk does. Returns the registered layer.
sqlite3_vfs* registerSqliteTempFileBuffers(sqlite3_vfs* under, const char* name,
                                           std::optional<base::WriteFault> fault = std::nullopt);

}  // namespace orva::db
