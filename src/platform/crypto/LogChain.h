// A tamper-evident chain beside an append-only text log, in a sidecar file
// "<log>.cadena". The log itself is written exactly as before; the sidecar
// holds one record per line:
//
//   L n offset length lineSha256 link      link = SHA-256(previous link || line bytes)
//
// so that changing, removing or inserting a line breaks the links from there
// on, and the per-line hash lets a verifier say which of the three happened.
// Whoever can edit the log can also recompute the links, so every
// `checkpointEvery` lines the writer appends a checkpoint signed with a key
// of the deployment (HMAC-SHA-256 over the link):
//
//   C segment n link mac
//
// and every segment (a new chain over a new or rotated file) starts with a
// signed record naming the bytes that were in the file before it (their
// SHA-256) and the link it continues from:
//
//   S segment every baseBytes baseSha256 previousLink device inode mac
//
// A mac is "-" when the deployment has no key. Records are LF-ended text.
//
// Crash safety: a line's record is written before the line, under an
// exclusive lock of the sidecar (flock, so hosts of other processes sharing
// the folder take turns too). A crash between the two leaves one record whose
// line is missing or cut; the next writer removes both (the line never
// completed), and a verifier of such a log says it is intact up to the last
// whole line.
//
// Rotation: when the log is moved away (a new file, another inode) or
// truncated to nothing in place, the next line starts a new segment that
// continues the links of the previous one; the verifier looks for the rotated
// file beside the log (same name with a suffix, uncompressed).
//
// Thread-safe: appends to the same log from any thread are serialised.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orva::crypto {

inline constexpr const char* kChainSuffix = ".cadena";

// The sidecar of `log`.
std::filesystem::path chainPathOf(const std::filesystem::path& log);

struct LogChainOptions {
  std::string key;           // HMAC key of the checkpoints; empty: unsigned
  int checkpointEvery = 16;  // lines between signed checkpoints (1 or more)
};

// Appends `bytes` (one whole line with its end) to `log` (created when
// absent) and its record to the sidecar; both files are closed before
// returning. Throws std::system_error naming the file when either cannot be
// written; nothing of the line is kept then.
void appendChainedLine(const std::filesystem::path& log, std::string_view bytes, const LogChainOptions& options);

struct LogCheck {
  bool intact = true;
  std::string problem;             // the first fault found, naming its line (empty when intact)
  std::vector<std::string> notes;  // what an auditor should know even when intact
  long long lines = 0;             // chained lines checked against their bytes
  int segments = 0;
};

// Checks `log` against its sidecar with `key` (empty: no key; signatures are
// then not checked and a note says so). Never throws for a damaged log or
// sidecar: that is what it reports.
LogCheck verifyLogChain(const std::filesystem::path& log, std::string_view key);

}  // namespace orva::crypto
