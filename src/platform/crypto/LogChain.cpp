/*
 * Appends lines to a log while keeping, in a sidecar named by chainPathOf, records that let
 * verifyLogChain detect later edits. S records open a segment and hash the bytes the log already
 * held, L records give each line's offset, length, hash and link (SHA-256 of the previous link and
 * the line), and C records repeat a link every `every` lines, HMAC-signed when a key is given.
 * Writers serialise per log through an in-process mutex and flock on the sidecar, and write each L
 * record before its line so that the next append can undo a crash between the two.
 */
#include "platform/crypto/LogChain.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

namespace orva::crypto {
namespace fs = std::filesystem;

namespace {

// The previous link of the first segment, both when a writer starts from an empty sidecar and when
// the verifier begins its walk, so both must use the same value.
const std::string kZeroLink(64, '0');

// Lower-case, high nibble first, which is the form isHex64 and unhex accept.
std::string hex(const unsigned char* data, size_t size) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 15]);
  }
  return out;
}

// Decodes only lower-case digits correctly; its inputs are links made by hex() or already checked
// by isHex64.
std::string unhex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return out;
}

// SHA-256 of the concatenation of `parts`, as hexadecimal.
std::string sha256(std::initializer_list<std::string_view> parts) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 no disponible");
  for (std::string_view p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &length);
  return hex(md, length);
}

// The previous link enters as its 32 raw bytes, not its 64-character text, followed by the line's
// bytes including the newline.
std::string linkAfter(const std::string& previousLink, std::string_view line) {
  return sha256({unhex(previousLink), line});
}

std::string mac(std::string_view key, std::string_view text) {
  // "-" marks a record written without a key; loadState and the verifier both read it as unsigned.
  if (key.empty()) return "-";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
            text.size(), md, &length))
    throw std::runtime_error("HMAC-SHA-256 no disponible");
  return hex(md, length);
}

std::vector<std::string> fields(std::string_view line) {
  std::vector<std::string> out;
  std::string item;
  // Splits on any whitespace, so no record field may contain a blank.
  std::istringstream in{std::string(line)};
  while (in >> item) out.push_back(item);
  return out;
}

bool isHex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool toNumber(const std::string& s, long long& out) {
  // At most 18 digits keeps stoll inside long long (10^18 − 1 is below 9.2 × 10^18), so it cannot
  // throw.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18) return false;
  out = std::stoll(s);
  return true;
}

// One parsed sidecar record; `text` is the record without its end.
struct Record {
  char kind = 0;
  long long a = 0, b = 0, c = 0;  // S: segment, every, base bytes; L: n, offset, length; C: segment, n
  std::string hashA, hashB;       // S: base hash, previous link; L: line hash, link; C: link
  long long device = 0, inode = 0;
  std::string mac;  // S, C
  // The record's exact text, kept so that signedPart can recompute the mac over the same bytes.
  std::string text;
};

// Tells records apart by their field count: "S segment every baseBytes baseHash previousLink
// device inode mac", "L n offset length lineHash link" and "C segment n link mac"; a wrong count,
// number or hash gives nullopt.
std::optional<Record> parseRecord(std::string_view line) {
  auto f = fields(line);
  Record r;
  r.text = std::string(line);
  if (f.size() == 9 && f[0] == "S") {
    r.kind = 'S';
    if (!toNumber(f[1], r.a) || !toNumber(f[2], r.b) || !toNumber(f[3], r.c) || !isHex64(f[4]) || !isHex64(f[5]) ||
        !toNumber(f[6], r.device) || !toNumber(f[7], r.inode))
      return std::nullopt;
    r.hashA = f[4];
    r.hashB = f[5];
    r.mac = f[8];
    return r;
  }
  if (f.size() == 6 && f[0] == "L") {
    r.kind = 'L';
    if (!toNumber(f[1], r.a) || !toNumber(f[2], r.b) || !toNumber(f[3], r.c) || !isHex64(f[4]) || !isHex64(f[5]))
      return std::nullopt;
    r.hashA = f[4];
    r.hashB = f[5];
    return r;
  }
  if (f.size() == 5 && f[0] == "C") {
    r.kind = 'C';
    if (!toNumber(f[1], r.a) || !toNumber(f[2], r.b) || !isHex64(f[3])) return std::nullopt;
    r.hashA = f[3];
    r.mac = f[4];
    return r;
  }
  return std::nullopt;
}

// The part of a signed record that its mac covers: everything before the mac.
std::string signedPart(const Record& r) {
  // The writer appends " " + mac to the signed text, so cutting at the last space gives that text
  // back exactly: "C 1 16 <link> <mac>" yields "C 1 16 <link>".
  return r.text.substr(0, r.text.rfind(' '));
}

std::system_error fileError(const fs::path& file, const char* what, int error) {
  return std::system_error(error, std::generic_category(), std::string(what) + " " + file.string());
}

// Owns one descriptor and closes it when it leaves scope; copying is deleted so the descriptor is
// closed only once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void writeAll(int fd, std::string_view bytes, off_t at, const fs::path& file) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A non-negative `at` writes at that offset with pwrite (the sidecar, placed by its cached
    // size); -1 uses write, which on the O_APPEND log lands at its end. Short writes loop and
    // EINTR retries.
    ssize_t n = at >= 0 ? ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done))
                        : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError(file, "No se puede escribir en", errno);
    }
    done += static_cast<size_t>(n);
  }
}

std::string readAll(int fd, off_t from, off_t size, const fs::path& file) {
  // Reads the range [from, size); an early end of file shortens the result instead of failing.
  std::string out(static_cast<size_t>(size > from ? size - from : 0), '\0');
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, from + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fileError(file, "No se puede leer", errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unopenable file is nullopt, which each caller reports in its own words.
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

// What a writer needs to know of a sidecar to append to it.
struct ChainState {
  bool loaded = false;
  // The sidecar's size as this process last left it; a different size on disk means someone else
  // changed the file.
  long long sidecarSize = 0;
  long long segment = 0;  // 0: no segment yet
  bool signedSegment = false;
  int every = 16;
  long long n = 0;              // lines chained in the segment
  std::string link;             // last link (the segment's start link before its first line)
  std::string linkBefore;       // the link before the last line record
  long long lastRecordAt = -1;  // sidecar offset of the last line record of the segment
  long long lastLineAt = 0;     // log offset of that line
  long long logEnd = 0;         // where the log should end
  bool checkpointDue = false;   // the last line record wants a checkpoint that is not there
  long long device = 0, inode = 0;
};

// Replays every complete record to rebuild where the writer stands: S resets the position, L
// advances it, and C clears a pending checkpoint.
ChainState loadState(int fd, const fs::path& sidecar) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fileError(sidecar, "No se puede leer", errno);
  std::string text = readAll(fd, 0, st.st_size, sidecar);
  ChainState s;
  s.loaded = true;
  s.link = kZeroLink;
  // A record cut by a crash (no line end) is dropped.
  size_t whole = text.rfind('\n');
  whole = whole == std::string::npos ? 0 : whole + 1;
  if (whole != text.size()) {
    // The cut is made on disk, not only in memory, so the next record does not follow a broken
    // one.
    if (::ftruncate(fd, static_cast<off_t>(whole)) != 0) throw fileError(sidecar, "No se puede escribir en", errno);
    text.resize(whole);
  }
  s.sidecarSize = static_cast<long long>(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    auto r = parseRecord(std::string_view(text).substr(pos, end - pos));
    // Records that do not parse are passed over here, whereas verifyLogChain fails on them.
    if (r) {
      if (r->kind == 'S') {
        s.segment = r->a;
        // Clamped to 1 so that the modulo on an L record never divides by zero.
        s.every = static_cast<int>(std::max<long long>(1, r->b));
        s.signedSegment = r->mac != "-";
        s.n = 0;
        s.link = r->hashB;
        s.linkBefore = r->hashB;
        s.lastRecordAt = -1;
        s.logEnd = r->c;
        s.lastLineAt = r->c;
        s.device = r->device;
        s.inode = r->inode;
        s.checkpointDue = false;
      } else if (r->kind == 'L') {
        s.n = r->a;
        s.linkBefore = s.link;
        s.link = r->hashB;
        s.lastRecordAt = static_cast<long long>(pos);
        s.lastLineAt = r->b;
        s.logEnd = r->b + r->c;
        // With every 16, an L record with n 32 leaves checkpointDue true until a C record follows
        // it.
        s.checkpointDue = s.n % s.every == 0;
      } else if (r->kind == 'C') {
        s.checkpointDue = false;
      }
    }
    pos = end + 1;
  }
  return s;
}

// One per log path: the mutex orders this process's threads, while flock on the sidecar orders
// processes.
struct Writer {
  std::mutex mutex;
  ChainState state;
};

Writer& writerFor(const fs::path& log) {
  static std::mutex registryMutex;
  static std::map<fs::path, std::unique_ptr<Writer>> writers;
  std::lock_guard lock(registryMutex);
  // The key is the absolute, normalised path, so "logs/a.log" and "./logs/a.log" share one writer;
  // entries are never erased, so the returned reference stays valid after registryMutex is
  // released.
  auto& w = writers[fs::absolute(log).lexically_normal()];
  if (!w) w = std::make_unique<Writer>();
  return *w;
}

}  // namespace

fs::path chainPathOf(const fs::path& log) {
  fs::path p = log;
  // The suffix is added to the whole file name, not put in place of its extension.
  p += kChainSuffix;
  return p;
}

// The steps run in a fixed order under both locks: reload the state if needed, undo a half-written
// last line, write a checkpoint a crash left out, start a new segment when required, then record
// the line and write it.
void appendChainedLine(const fs::path& log, std::string_view bytes, const LogChainOptions& options) {
  const fs::path sidecar = chainPathOf(log);
  Writer& writer = writerFor(log);
  // Held for the whole call, together with the flock, so the cached state and both files change as
  // one step.
  std::lock_guard lock(writer.mutex);
  ChainState& s = writer.state;

  Fd chain(::open(sidecar.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (chain.get() < 0) throw fileError(sidecar, "No se puede abrir", errno);
  // Blocks until the exclusive lock is held, retrying after signals; the lock goes when `chain` is
  // closed at the end of the call.
  while (::flock(chain.get(), LOCK_EX) != 0)
    if (errno != EINTR) throw fileError(sidecar, "No se puede bloquear", errno);
  struct stat cst {};
  if (::fstat(chain.get(), &cst) != 0) throw fileError(sidecar, "No se puede leer", errno);
  // Another process (or a repair) changed the sidecar since this process
  // last wrote it: read it again.
  if (!s.loaded || cst.st_size != s.sidecarSize) s = loadState(chain.get(), sidecar);

  Fd file(::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) throw fileError(log, "No se puede abrir", errno);
  struct stat lst {};
  if (::fstat(file.get(), &lst) != 0) throw fileError(log, "No se puede leer", errno);
  // The log's size now is where the new line will start, and it goes into the line's L record.
  long long logSize = lst.st_size;

  auto append = [&](const std::string& record) {
    // Written at the cached size rather than appended, so each record lands exactly where the
    // state says the sidecar ends.
    writeAll(chain.get(), record + "\n", static_cast<off_t>(s.sidecarSize), sidecar);
    s.sidecarSize += static_cast<long long>(record.size()) + 1;
  };
  auto checkpoint = [&] {
    // For example "C 2 32 <link>" after the 32nd line of segment 2, followed by its mac, which
    // signedPart later splits off.
    std::string text = "C " + std::to_string(s.segment) + " " + std::to_string(s.n) + " " + s.link;
    append(text + " " + mac(options.key, text));
    s.checkpointDue = false;
  };
  auto startSegment = [&] {
    // The bytes already in the file (lines of an older version, or of a
    // writer that kept no chain) are covered as one block.
    std::string base;
    // A new segment hashes every byte the log already holds, since the verifier checks that prefix
    // as one block.
    if (logSize > 0) {
      Fd reader(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
      if (reader.get() < 0) throw fileError(log, "No se puede leer", errno);
      base = readAll(reader.get(), 0, logSize, log);
    }
    const int every = std::max(1, options.checkpointEvery);
    // The S record carries s.link, the last link of the segment before, so segments chain; device
    // and inode identify the log file for the later sameFile test.
    std::string text = "S " + std::to_string(s.segment + 1) + " " + std::to_string(every) + " " +
                       std::to_string(base.size()) + " " + sha256({base}) + " " + s.link + " " +
                       std::to_string(static_cast<long long>(lst.st_dev)) + " " +
                       std::to_string(static_cast<long long>(lst.st_ino));
    append(text + " " + mac(options.key, text));
    s.segment += 1;
    s.every = every;
    // Kept so that a later call whose key presence differs can tell that the segment no longer
    // matches it.
    s.signedSegment = !options.key.empty();
    s.n = 0;
    s.linkBefore = s.link;
    s.lastRecordAt = -1;
    s.lastLineAt = static_cast<long long>(base.size());
    s.logEnd = static_cast<long long>(base.size());
    s.device = static_cast<long long>(lst.st_dev);
    s.inode = static_cast<long long>(lst.st_ino);
    s.checkpointDue = false;
  };

  // A log that was rotated or replaced has a different device or inode from the one recorded at
  // segment start.
  const bool sameFile =
      s.segment > 0 && s.device == static_cast<long long>(lst.st_dev) && s.inode == static_cast<long long>(lst.st_ino);
  // Example: the last L record puts a 20-byte line at offset 100 (logEnd 120) but the log holds
  // 110 bytes; the log is cut to 100, the sidecar to that record's offset, and n and the link step
  // back one.
  if (s.segment > 0 && sameFile && s.lastRecordAt >= 0 && logSize >= s.lastLineAt && logSize < s.logEnd) {
    // The last line's record was written but the line was not (or only in
    // part): a crash in between. The line never completed; drop both.
    if (::ftruncate(file.get(), static_cast<off_t>(s.lastLineAt)) != 0)
      throw fileError(log, "No se puede escribir en", errno);
    if (::ftruncate(chain.get(), static_cast<off_t>(s.lastRecordAt)) != 0)
      throw fileError(sidecar, "No se puede escribir en", errno);
    s.sidecarSize = s.lastRecordAt;
    s.n -= 1;
    s.link = s.linkBefore;
    s.logEnd = s.lastLineAt;
    s.lastRecordAt = -1;
    s.checkpointDue = false;
    logSize = s.lastLineAt;
  }
  if (s.checkpointDue) checkpoint();  // a crash came between a line and its checkpoint
  // A segment starts when there is none, the log file changed, the log was emptied under a segment
  // that covered bytes, or key use changed; the last test is true for an empty key on a signed
  // segment and for a key on an unsigned one.
  if (s.segment == 0 || !sameFile || (logSize == 0 && s.logEnd > 0) || options.key.empty() == s.signedSegment)
    startSegment();

  // Computed from the link after the last recorded line, which a repair above has already stepped
  // back.
  const std::string link = linkAfter(s.link, bytes);
  const long long recordAt = s.sidecarSize;
  // The record reaches the sidecar before the line reaches the log, so a crash leaves at most a
  // record without its line, the case undone above.
  append("L " + std::to_string(s.n + 1) + " " + std::to_string(logSize) + " " + std::to_string(bytes.size()) + " " +
         sha256({bytes}) + " " + link);
  try {
    writeAll(file.get(), bytes, -1, log);
  } catch (...) {
    // The line is not in the log: neither is its record.
    if (::ftruncate(file.get(), static_cast<off_t>(logSize)) != 0) { /* the verifier reports the cut line */
    }
    if (::ftruncate(chain.get(), static_cast<off_t>(recordAt)) == 0)
      s.sidecarSize = recordAt;
    else
      s.loaded = false;
    throw;
  }
  s.linkBefore = s.link;
  s.link = link;
  s.n += 1;
  s.lastRecordAt = recordAt;
  s.lastLineAt = logSize;
  s.logEnd = logSize + static_cast<long long>(bytes.size());
  if (s.n % s.every == 0) checkpoint();
}

namespace {

// One segment's records as read from the sidecar, in file order.
struct Segment {
  Record start;
  std::vector<Record> lines;
  std::vector<Record> checkpoints;
};

struct Line {
  // A slice of the file text including its newline, which every line's hash and link cover.
  std::string_view bytes;
  long long offset;
};

// Splits from offset `from` into newline-ended lines and puts the bytes after the last newline in
// `tail`: "a\nb" yields one line "a\n" at offset 0 and the tail "b".
std::vector<Line> splitLines(std::string_view text, long long from, std::string_view& tail) {
  std::vector<Line> out;
  size_t pos = static_cast<size_t>(from);
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) break;
    out.push_back({text.substr(pos, end + 1 - pos), static_cast<long long>(pos)});
    pos = end + 1;
  }
  tail = text.substr(std::min(pos, text.size()));
  return out;
}

long long countLines(std::string_view text) {
  return static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
}

// A rotated copy of `segment` beside `log`: a file named like the log with a
// suffix whose bytes start the way the segment says.
std::optional<std::pair<fs::path, std::string>> findRotated(const fs::path& log, const Segment& segment) {
  std::error_code ec;
  const std::string name = log.filename().string();
  // A directory error leaves the iteration empty, so no rotated file is found.
  for (const auto& entry : fs::directory_iterator(log.parent_path().empty() ? "." : log.parent_path(), ec)) {
    const std::string other = entry.path().filename().string();
    // Only other regular files whose names begin with the log's name are candidates, and sidecar
    // files are skipped just after.
    if (other == name || other.rfind(name, 0) != 0 || !entry.is_regular_file(ec)) continue;
    const std::string suffix = other.substr(name.size());
    if (suffix.find(kChainSuffix) != std::string::npos) continue;
    auto text = readFile(entry.path());
    if (!text) continue;
    const auto base = static_cast<size_t>(segment.start.c);
    // A candidate must hold the segment's base bytes with the recorded hash and, when the segment
    // has lines, its first line must follow with the recorded hash; the first match in directory
    // order is taken.
    if (text->size() < base || sha256({std::string_view(*text).substr(0, base)}) != segment.start.hashA) continue;
    if (!segment.lines.empty()) {
      std::string_view tail;
      auto lines = splitLines(*text, static_cast<long long>(base), tail);
      if (lines.empty() || sha256({lines.front().bytes}) != segment.lines.front().hashA) continue;
    }
    return std::make_pair(entry.path(), std::move(*text));
  }
  return std::nullopt;
}

}  // namespace

// Reads the sidecar and the log whole, groups the records into segments, then checks each segment
// in order, carrying the link from one to the next; the first problem returns with intact false
// and its message, while other findings become notes.
LogCheck verifyLogChain(const fs::path& log, std::string_view key) {
  LogCheck out;
  // Returns a copy of `out`, so each failure is one return statement.
  auto fail = [&](std::string problem) {
    out.intact = false;
    out.problem = std::move(problem);
    return out;
  };
  const fs::path sidecar = chainPathOf(log);
  auto chainText = readFile(sidecar);
  auto logText = readFile(log);
  if (!chainText) {
    if (!logText) return fail("no existen ni el archivo ni su cadena " + sidecar.filename().string());
    return fail("el archivo no tiene cadena (" + sidecar.filename().string() + " no existe)");
  }
  if (key.empty()) out.notes.push_back("sin clave: las firmas de los puntos de control no se comprobaron");

  // Records, grouped into segments.
  std::vector<Segment> segments;
  {
    std::string_view text = *chainText;
    size_t pos = 0;
    long long lineNo = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      ++lineNo;
      // Only the final record can lack its newline; it is ignored, as loadState would cut it off.
      if (end == std::string_view::npos) {
        out.notes.push_back("el último registro de la cadena quedó incompleto (escritura interrumpida); se ignora");
        break;
      }
      auto r = parseRecord(text.substr(pos, end - pos));
      // Unlike the writer, the verifier fails on any record it cannot read.
      if (!r) return fail("el registro " + std::to_string(lineNo) + " de la cadena es ilegible");
      if (r->kind == 'S') {
        segments.push_back({*r, {}, {}});
      } else if (segments.empty()) {
        return fail("la cadena no empieza con un registro de inicio");
      } else if (r->kind == 'L') {
        segments.back().lines.push_back(*r);
      } else {
        segments.back().checkpoints.push_back(*r);
      }
      pos = end + 1;
    }
  }
  if (segments.empty()) return fail("la cadena está vacía");

  std::string link = kZeroLink;
  bool seenSigned = false;
  for (size_t si = 0; si < segments.size(); ++si) {
    const Segment& seg = segments[si];
    const bool last = si + 1 == segments.size();
    const std::string segName = "segmento " + std::to_string(seg.start.a);
    // Segments must be numbered 1, 2, 3 in sidecar order; a gap or a repeat fails here.
    if (seg.start.a != static_cast<long long>(si + 1)) return fail("falta o sobra un segmento antes del " + segName);
    // Signatures: once a signed segment has been written, everything after
    // it must be signed too (an attacker may not strip them).
    const bool segSigned = seg.start.mac != "-";
    if (!key.empty()) {
      if (segSigned && mac(key, signedPart(seg.start)) != seg.start.mac)
        return fail("la firma del inicio del " + segName + " no corresponde: la cadena fue alterada");
      if (!segSigned && seenSigned) return fail("el " + segName + " no está firmado después de otros firmados");
      if (!segSigned) out.notes.push_back("el " + segName + " se escribió sin clave y no está firmado");
      for (const Record& c : seg.checkpoints) {
        // In a signed segment every checkpoint needs a mac that verifies ("-" fails); in an
        // unsigned one a mac other than "-" must still verify against the key.
        if (c.mac == "-" ? segSigned : mac(key, signedPart(c)) != c.mac)
          return fail("la firma del punto de control de la línea " + std::to_string(c.b) + " del " + segName +
                      " no corresponde: la cadena fue alterada");
      }
    }
    seenSigned = seenSigned || segSigned;
    // The segment's stored previous link must equal the last link of the segment before, or
    // kZeroLink for the first.
    if (seg.start.hashB != link)
      return fail("el " + segName + " no continúa la cadena del anterior: se quitaron o cambiaron registros");
    // Checkpoints name the link of their line, at every `every` lines.
    for (const Record& c : seg.checkpoints) {
      // Each checkpoint must belong to this segment and name a line within its number of records.
      if (c.a != seg.start.a || c.b < 1 || c.b > static_cast<long long>(seg.lines.size()))
        return fail("un punto de control del " + segName + " no corresponde a ninguna línea");
    }

    std::string fileText;
    fs::path fileName = log;
    if (last) {
      if (!logText) {
        // With no log file, the last segment passes only if it covered no bytes and no lines.
        if (seg.lines.empty() && seg.start.c == 0) continue;
        return fail("el archivo " + log.filename().string() + " no existe: se eliminaron todas sus líneas");
      }
      fileText = *logText;
    } else {
      auto rotated = findRotated(log, seg);
      if (!rotated) {
        out.notes.push_back("el " + segName + " (" + std::to_string(seg.lines.size()) +
                            " líneas) está en un archivo rotado que no se encontró junto al registro; no se comprobó");
        // The chain goes on from this segment's own last recorded link, which here is not
        // recomputed.
        link = seg.lines.empty() ? seg.start.hashB : seg.lines.back().hashB;
        ++out.segments;
        continue;
      }
      fileName = rotated->first;
      fileText = std::move(rotated->second);
    }
    const std::string where = fileName.filename().string();
    ++out.segments;

    const auto base = static_cast<size_t>(seg.start.c);
    // The bytes before the segment's first line must hash as recorded; the message counts the
    // lines of whatever prefix is there.
    if (fileText.size() < base || sha256({std::string_view(fileText).substr(0, base)}) != seg.start.hashA)
      return fail(where + ": las líneas anteriores a la cadena (las primeras " +
                  std::to_string(countLines(std::string_view(fileText).substr(0, std::min(base, fileText.size())))) +
                  ") fueron cambiadas");
    const long long baseLines = countLines(std::string_view(fileText).substr(0, base));
    std::string_view tail;
    auto lines = splitLines(fileText, static_cast<long long>(base), tail);

    size_t i = 0, j = 0;
    std::string prev = seg.start.hashB;
    const auto& recs = seg.lines;
    // i walks the records and j the file lines; a pair matches when the line's hash equals the
    // record's, and then its link is recomputed from the previous one.
    while (i < recs.size() || j < lines.size()) {
      const long long lineNo = baseLines + static_cast<long long>(j) + 1;
      if (i < recs.size() && j < lines.size() && sha256({lines[j].bytes}) == recs[i].hashA) {
        // A hash alone could be copied into a record; the link ties the line to every line before
        // it.
        std::string next = linkAfter(prev, lines[j].bytes);
        if (next != recs[i].hashB)
          return fail(where + ": el eslabón de la línea " + std::to_string(lineNo) +
                      " no corresponde: la cadena fue alterada");
        prev = std::move(next);
        ++i, ++j;
        ++out.lines;
        continue;
      }
      // More lines than records: this line has no record.
      if (i >= recs.size())
        return fail(where + ": la línea " + std::to_string(lineNo) + " fue insertada (no tiene eslabón en la cadena)");
      if (j >= lines.size()) {
        // One record without its whole line at the very end: the writer
        // stopped between the two.
        if (last && i + 1 == recs.size() && tail.size() < static_cast<size_t>(recs[i].c)) {
          out.notes.push_back(where +
                              ": la última línea quedó incompleta (escritura interrumpida); íntegro hasta la línea " +
                              std::to_string(lineNo - 1));
          tail = {};
          break;
        }
        return fail(where + ": se eliminaron las líneas desde la " + std::to_string(lineNo) +
                    " (el archivo termina antes)");
      }
      const std::string here = sha256({lines[j].bytes});
      if (j + 1 < lines.size() && sha256({lines[j + 1].bytes}) == recs[i].hashA)
        return fail(where + ": la línea " + std::to_string(lineNo) + " fue insertada (no tiene eslabón en la cadena)");
      if (i + 1 < recs.size() && here == recs[i + 1].hashA)
        return fail(where + ": se eliminó la línea " + std::to_string(baseLines + recs[i].a) +
                    " (la que iba antes de la actual " + std::to_string(lineNo) + ")");
      return fail(where + ": la línea " + std::to_string(lineNo) + " fue cambiada");
    }
    // Unterminated bytes at the end pass only when the interrupted-write case above cleared them.
    if (!tail.empty()) return fail(where + ": el archivo termina con texto sin fin de línea que no está en la cadena");

    // Every `every`-th line has its checkpoint, over the link verified above.
    const auto every = static_cast<size_t>(std::max<long long>(1, seg.start.b));
    std::map<long long, const Record*> byLine;
    for (const Record& c : seg.checkpoints) byLine[c.b] = &c;
    for (size_t k = every; k <= i; k += every) {
      auto it = byLine.find(static_cast<long long>(k));
      if (it == byLine.end()) {
        // Only the last segment may lack the checkpoint of its very last line, since the writer
        // may stop before writing it; the next append writes it.
        if (last && k == i) continue;  // a crash right after the line, before its checkpoint
        return fail(where + ": falta el punto de control de la línea " +
                    std::to_string(baseLines + static_cast<long long>(k)) + ": se quitaron registros de la cadena");
      }
      // The checkpoint's link must equal the link recorded for line k, which sits at index k − 1
      // of recs.
      if (it->second->hashA != recs[k - 1].hashB)
        return fail(where + ": la cadena fue recalculada después de cambiar alguna línea entre la " +
                    std::to_string(baseLines + static_cast<long long>(k - every) + 1) + " y la " +
                    std::to_string(baseLines + static_cast<long long>(k)) + " (no coincide con su punto de control)");
    }
    if (last && i % every != 0)
      out.notes.push_back(where + ": las últimas " + std::to_string(i % every) +
                          " líneas aún no tienen punto de control firmado");
    if (base > 0 && si == 0)
      out.notes.push_back(where + ": las primeras " + std::to_string(baseLines) +
                          " líneas son anteriores a la cadena y se comprueban juntas");
    // The next segment must start from this link: the last matched record's, or the start link
    // when no line matched.
    link = i == 0 ? seg.start.hashB : recs[i - 1].hashB;
  }
  return out;
}

}  // namespace orva::crypto
