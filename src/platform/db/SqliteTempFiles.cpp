/*
 * Puts a layer over another SQLite VFS that buffers only files opened with
 * SQLITE_OPEN_TEMP_JOURNAL; every other open, and every VFS-level call, goes to the layer below
 * unchanged. For a buffered file, contiguous small writes collect in one 64 KiB pending run, and
 * small reads are served from up to 16 cached windows of 64 KiB, with the least recently used
 * window replaced on a miss. Every call that needs the file's real content flushes the pending run
 * first, so a deferred write error comes back from that call. Writes and truncations empty the
 * windows they overlap. The engine allocates one block per file: openFile constructs a
 * BufferedFile at its start with the lower file right after it, and closeFile destroys it. A Layer
 * shared by all files of one VFS holds the lower VFS and the optional test fault with its byte
 * count.
 */
#include "platform/db/SqliteTempFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "platform/base/CommittedFile.h"

namespace orva::db {
namespace {

// The system's layer takes at most 128 KiB - 1 bytes per read or write (it
// drops the higher bits of a larger size): both go on in 64 KiB.
constexpr int kWriteBytes = 64 << 10;       // written bytes kept before they go on
constexpr int kWindowBytes = 64 << 10;      // bytes read at once
// Sized so that each run the engine merges can keep its own window; a read that misses replaces
// the least recently used one.
constexpr int kWindows = 16;                // as many runs as the engine merges at once
// Reads above 16 KiB bypass the windows. A smaller read that misses loads up to a full 64 KiB
// window starting at its own offset.
constexpr int kDirectReadBytes = 16 << 10;  // larger reads go straight to the file

// What a registered layer knows: the file system below it and, in tests, a
// fault that fails its writes once so many bytes went through.
struct Layer {
  // The VFS that every call is forwarded to; its szOsFile decides how much room the lower file
  // takes after each BufferedFile.
  sqlite3_vfs* under;
  std::optional<base::WriteFault> fault;
  std::mutex mutex;  // guards `written` (files of several connections)
  // Bytes that passOn let through across all files of this layer. It is counted only while a fault
  // is set, and checked against afterBytes before each write.
  std::uint64_t written = 0;
};

// pAppData is set to the Layer by makeLayer, so this is only meaningful on a VFS that makeLayer
// built.
Layer& layerOf(sqlite3_vfs* vfs) {
  return *static_cast<Layer*>(vfs->pAppData);
}
sqlite3_vfs* underOf(sqlite3_vfs* vfs) {
  return layerOf(vfs).under;
}

// One read cache slot: the file bytes [start, start + length) are held at windowData(i). used is
// the clock value at its last hit or load, so the smallest value is evicted first.
struct Window {
  sqlite3_int64 start = 0;
  int length = 0;  // 0: empty
  unsigned used = 0;
};

// A temporary file through the buffers. The file of the layer below lives
// right after it, in the memory the engine gives for both.
struct BufferedFile {
  // Must stay the first member, because the engine holds a pointer to it and fileOf casts that
  // pointer back to the whole BufferedFile.
  sqlite3_file base;  // the methods below
  // Points into the same engine allocation, sizeof(BufferedFile) bytes past the start, as set by
  // openFile.
  sqlite3_file* under = nullptr;
  Layer* layer = nullptr;
  bool keepOnClose = false;  // not deleted on close: what is pending is written then
  // Allocated on the first write that is not an append. It holds kWriteBytes bytes, of which
  // pendingLength bytes, belonging at file offset pendingStart, have not yet gone below.
  std::unique_ptr<char[]> pending;
  sqlite3_int64 pendingStart = 0;
  int pendingLength = 0;
  // kWindows * kWindowBytes bytes, allocated on the first read miss; window i uses slice i.
  std::unique_ptr<char[]> windowBytes;
  Window windows[kWindows];
  // Advanced on every window hit or load, and stored in that window's used field.
  unsigned clock = 0;

  const sqlite3_io_methods& below() const { return *under->pMethods; }
  char* windowData(int i) { return windowBytes.get() + static_cast<std::size_t>(i) * kWindowBytes; }

  // Empties every window that overlaps [from, to), so a later read never returns bytes from before
  // a write or truncation. Example: a window at 65536 with length 65536 overlaps a write of 4096
  // bytes at 100000, so it is dropped.
  void dropWindows(sqlite3_int64 from, sqlite3_int64 to) {
    for (Window& w : windows)
      if (w.length != 0 && w.start < to && from < w.start + w.length) w.length = 0;
  }

  // Writes through to the layer below, failing as a full disk once a test's
  // fault says so.
  int passOn(const void* bytes, int length, sqlite3_int64 offset) {
    // Only a layer with a fault counts bytes. The check comes before the count, so a write that
    // would cross afterBytes fails whole and adds nothing. Example: with afterBytes 100000 and
    // 98304 bytes written, a 4096-byte write fails.
    if (layer->fault) {
      std::lock_guard<std::mutex> lock(layer->mutex);
      if (layer->written + static_cast<std::uint64_t>(length) > layer->fault->afterBytes)
        return layer->fault->error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
      layer->written += static_cast<std::uint64_t>(length);
    }
    // Data reaches the lower file only here, both for flushed runs and for writes that skip the
    // buffer.
    return below().xWrite(under, bytes, length, offset);
  }

  // Passes the pending bytes on. Their failure is this call's.
  int flush() {
    // pendingLength is cleared before the bytes are passed on, so a failed flush is reported once,
    // by this call, and those bytes are not tried again.
    if (pendingLength == 0) return SQLITE_OK;
    const int length = pendingLength;
    pendingLength = 0;
    return passOn(pending.get(), length, pendingStart);
  }
};

// The lower file starts sizeof(BufferedFile) bytes into the engine's block; a multiple of 8 gives
// it the same alignment as the block itself.
static_assert(sizeof(BufferedFile) % 8 == 0, "the file below must start aligned");

BufferedFile& fileOf(sqlite3_file* f) {
  return *reinterpret_cast<BufferedFile*>(f);
}

// Pending bytes are written only for files that survive their close; a delete-on-close file is
// closed without them. The lower file is closed even when the flush fails, and a flush error takes
// precedence over the close result.
int closeFile(sqlite3_file* f) {
  BufferedFile& b = fileOf(f);
  int rc = b.keepOnClose ? b.flush() : SQLITE_OK;
  const int closed = b.below().xClose(b.under);
  // Ends the object that openFile made with placement new; the memory itself belongs to the
  // engine.
  b.~BufferedFile();
  return rc != SQLITE_OK ? rc : closed;
}

// The flush comes first, so that every read sees all bytes written so far. The order is: reads
// over 16 KiB go below; a hit copies from its window; a read reaching past the end goes below;
// otherwise the least recently used window is reloaded from this offset.
int readFile(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  if (amount > kDirectReadBytes) return b.below().xRead(b.under, out, amount, offset);
  for (Window& w : b.windows) {
    // A hit needs the whole request inside one window; a read that straddles two windows counts as
    // a miss.
    if (w.length != 0 && offset >= w.start && offset + amount <= w.start + w.length) {
      std::memcpy(out, b.windowData(static_cast<int>(&w - b.windows)) + (offset - w.start),
                  static_cast<std::size_t>(amount));
      w.used = ++b.clock;
      return SQLITE_OK;
    }
  }
  sqlite3_int64 size = 0;
  if (int rc = b.below().xFileSize(b.under, &size); rc != SQLITE_OK) return rc;
  // Past the end the layer below answers (a short read, filled with zeros).
  if (offset + amount > size) return b.below().xRead(b.under, out, amount, offset);
  if (!b.windowBytes) {
    b.windowBytes.reset(new (std::nothrow) char[static_cast<std::size_t>(kWindows) * kWindowBytes]);
    // When the window memory cannot be had, this read goes straight below, and windowBytes stays
    // null so that the next miss tries to allocate again.
    if (!b.windowBytes) return b.below().xRead(b.under, out, amount, offset);
  }
  // Picks the smallest used value. Windows never used hold 0, so they fill first, in index order.
  int oldest = 0;
  for (int i = 1; i < kWindows; ++i)
    if (b.windows[i].used < b.windows[oldest].used) oldest = i;
  Window& w = b.windows[oldest];
  // Loads up to 64 KiB, fewer near the end of the file: at offset 1,000,000 in a file of 1,030,000
  // bytes it loads 30,000. The request always fits, since it is at most 16 KiB and ends within the
  // file.
  const int length = static_cast<int>(std::min<sqlite3_int64>(kWindowBytes, size - offset));
  // The window is marked empty before the read, so that a failed read leaves no window claiming
  // half-read bytes.
  w.length = 0;
  if (int rc = b.below().xRead(b.under, b.windowData(oldest), length, offset); rc != SQLITE_OK) return rc;
  w.start = offset;
  w.length = length;
  w.used = ++b.clock;
  std::memcpy(out, b.windowData(oldest), static_cast<std::size_t>(amount));
  return SQLITE_OK;
}

int writeFile(sqlite3_file* f, const void* bytes, int amount, sqlite3_int64 offset) {
  BufferedFile& b = fileOf(f);
  // Windows over the written range are dropped before anything else, so no later read can return
  // the old bytes.
  b.dropWindows(offset, offset + amount);
  // Appends only when the write continues the pending run exactly and the total stays within 64
  // KiB. Example: 4096 pending bytes at 8192 plus a write at 12288 become 8192 pending bytes at
  // 8192.
  if (b.pendingLength != 0 && offset == b.pendingStart + b.pendingLength && b.pendingLength + amount <= kWriteBytes) {
    std::memcpy(b.pending.get() + b.pendingLength, bytes, static_cast<std::size_t>(amount));
    b.pendingLength += amount;
    return SQLITE_OK;
  }
  // Any other write first passes the old run on, and that run's error becomes this write's error.
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  if (!b.pending) b.pending.reset(new (std::nothrow) char[kWriteBytes]);
  // Writes over half the buffer (32 KiB), and any write when no buffer could be allocated, go
  // below at once.
  if (amount > kWriteBytes / 2 || !b.pending) return b.passOn(bytes, amount, offset);  // large: as it is
  std::memcpy(b.pending.get(), bytes, static_cast<std::size_t>(amount));
  b.pendingStart = offset;
  b.pendingLength = amount;
  return SQLITE_OK;
}

// The flush comes before the truncation, so that pending bytes past the new size are cut as well.
// Windows from the new size on are emptied.
int truncateFile(sqlite3_file* f, sqlite3_int64 size) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  b.dropWindows(size, INT64_MAX);
  return b.below().xTruncate(b.under, size);
}

// The flush comes first, so the sync also covers bytes that were still pending.
int syncFile(sqlite3_file* f, int flags) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  return b.below().xSync(b.under, flags);
}

// The flush comes first, so the size counts pending bytes appended past the current end.
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  return b.below().xFileSize(b.under, size);
}

// Locks, sector size and device characteristics do not depend on the file's content, so they skip
// the flush.
int lockFile(sqlite3_file* f, int level) {
  return fileOf(f).below().xLock(fileOf(f).under, level);
}
int unlockFile(sqlite3_file* f, int level) {
  return fileOf(f).below().xUnlock(fileOf(f).under, level);
}
int checkReserved(sqlite3_file* f, int* out) {
  return fileOf(f).below().xCheckReservedLock(fileOf(f).under, out);
}

// The flush comes first, so the file below holds every written byte whatever the operation does
// with it.
int fileControl(sqlite3_file* f, int op, void* arg) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  return b.below().xFileControl(b.under, op, arg);
}

int sectorSize(sqlite3_file* f) {
  return fileOf(f).below().xSectorSize(fileOf(f).under);
}
int deviceCharacteristics(sqlite3_file* f) {
  return fileOf(f).below().xDeviceCharacteristics(fileOf(f).under);
}

// Shared-memory entries exist only from version 2 of the lower methods. Without them, mapping and
// locking fail with SQLITE_IOERR, while unmapping reports success.
int shmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
  const sqlite3_io_methods& m = fileOf(f).below();
  return m.iVersion >= 2 && m.xShmMap ? m.xShmMap(fileOf(f).under, page, pageSize, extend, out) : SQLITE_IOERR;
}
int shmLock(sqlite3_file* f, int offset, int n, int flags) {
  const sqlite3_io_methods& m = fileOf(f).below();
  return m.iVersion >= 2 && m.xShmLock ? m.xShmLock(fileOf(f).under, offset, n, flags) : SQLITE_IOERR;
}
void shmBarrier(sqlite3_file* f) {
  const sqlite3_io_methods& m = fileOf(f).below();
  if (m.iVersion >= 2 && m.xShmBarrier) m.xShmBarrier(fileOf(f).under);
}
int shmUnmap(sqlite3_file* f, int deleteFlag) {
  const sqlite3_io_methods& m = fileOf(f).below();
  return m.iVersion >= 2 && m.xShmUnmap ? m.xShmUnmap(fileOf(f).under, deleteFlag) : SQLITE_OK;
}

// A mapping shows the file's bytes: what is pending goes there first.
int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  BufferedFile& b = fileOf(f);
  *out = nullptr;
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  const sqlite3_io_methods& m = b.below();
  // With no xFetch below, *out stays null and SQLITE_OK is returned, which tells the engine to
  // read through xRead instead.
  return m.iVersion >= 3 && m.xFetch ? m.xFetch(b.under, offset, amount, out) : SQLITE_OK;
}
int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  const sqlite3_io_methods& m = fileOf(f).below();
  return m.iVersion >= 3 && m.xUnfetch ? m.xUnfetch(fileOf(f).under, offset, p) : SQLITE_OK;
}

// A version 3 table in sqlite3_io_methods order; each shared-memory and fetch entry checks the
// lower version itself.
const sqlite3_io_methods kMethods = {
    3,          closeFile,     readFile,    writeFile,  truncateFile,          syncFile, fileSize, lockFile,
    unlockFile, checkReserved, fileControl, sectorSize, deviceCharacteristics, shmMap,   shmLock,  shmBarrier,
    shmUnmap,   fetch,         unfetch,
};

// Only opens flagged SQLITE_OPEN_TEMP_JOURNAL get a BufferedFile; the rest are opened directly in
// the engine's memory as the lower VFS's own files.
int openFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* under = underOf(vfs);
  // Databases and their journals are the layer below's own files.
  if ((flags & SQLITE_OPEN_TEMP_JOURNAL) == 0) return under->xOpen(under, name, file, flags, outFlags);
  // The engine allocated szOsFile bytes, that is BufferedFile plus the lower file, and the lower
  // file starts right after the outer object.
  auto* below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(BufferedFile));
  std::memset(below, 0, static_cast<std::size_t>(under->szOsFile));
  // A null pMethods tells the engine not to call xClose on this file if the open fails.
  file->pMethods = nullptr;
  const int rc = under->xOpen(under, name, below, flags, outFlags);
  if (rc != SQLITE_OK) {
    // A failed lower open that still set its methods is closed here, since the outer file reports
    // no methods of its own.
    if (below->pMethods) below->pMethods->xClose(below);
    return rc;
  }
  // Constructed in the engine's memory; closeFile runs the destructor.
  auto* b = new (file) BufferedFile();
  b->under = below;
  b->layer = &layerOf(vfs);
  // A file that is deleted on close never has its pending bytes written; any other file writes
  // them at close.
  b->keepOnClose = (flags & SQLITE_OPEN_DELETEONCLOSE) == 0;
  b->base.pMethods = &kMethods;
  return SQLITE_OK;
}

// Everything else is the layer below's, asked as itself.
int deleteFile(sqlite3_vfs* v, const char* name, int syncDir) {
  return underOf(v)->xDelete(underOf(v), name, syncDir);
}
int access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return underOf(v)->xAccess(underOf(v), name, flags, out);
}
int fullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return underOf(v)->xFullPathname(underOf(v), name, n, out);
}
void* dlOpen(sqlite3_vfs* v, const char* name) {
  return underOf(v)->xDlOpen(underOf(v), name);
}
void dlError(sqlite3_vfs* v, int n, char* out) {
  underOf(v)->xDlError(underOf(v), n, out);
}
void (*dlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
  return underOf(v)->xDlSym(underOf(v), handle, symbol);
}
void dlClose(sqlite3_vfs* v, void* handle) {
  underOf(v)->xDlClose(underOf(v), handle);
}
int randomness(sqlite3_vfs* v, int n, char* out) {
  return underOf(v)->xRandomness(underOf(v), n, out);
}
int sleepFor(sqlite3_vfs* v, int microseconds) {
  return underOf(v)->xSleep(underOf(v), microseconds);
}
int currentTime(sqlite3_vfs* v, double* out) {
  return underOf(v)->xCurrentTime(underOf(v), out);
}
int lastError(sqlite3_vfs* v, int n, char* out) {
  return underOf(v)->xGetLastError(underOf(v), n, out);
}
int currentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  return underOf(v)->xCurrentTimeInt64(underOf(v), out);
}
int setSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
  return underOf(v)->xSetSystemCall(underOf(v), name, call);
}
sqlite3_syscall_ptr getSystemCall(sqlite3_vfs* v, const char* name) {
  return underOf(v)->xGetSystemCall(underOf(v), name);
}
const char* nextSystemCall(sqlite3_vfs* v, const char* name) {
  return underOf(v)->xNextSystemCall(underOf(v), name);
}

// The version is capped at 3, the highest one whose members are filled here. Optional entries stay
// null when the lower VFS lacks them, so the engine sees the same capabilities through the layer.
sqlite3_vfs* makeLayer(sqlite3_vfs* under, const char* name, std::optional<base::WriteFault> fault) {
  // Registered for the life of the process: never freed.
  auto* layer = new Layer{under, fault};
  auto* vfs = new sqlite3_vfs{};
  vfs->iVersion = std::min(under->iVersion, 3);
  // Room for the outer object plus the lower file, matching the offset that openFile uses.
  vfs->szOsFile = static_cast<int>(sizeof(BufferedFile)) + under->szOsFile;
  vfs->mxPathname = under->mxPathname;
  // Only the pointer is stored, so the name's text must outlive the registration.
  vfs->zName = name;
  vfs->pAppData = layer;
  vfs->xOpen = openFile;
  vfs->xDelete = deleteFile;
  vfs->xAccess = access;
  vfs->xFullPathname = fullPathname;
  vfs->xDlOpen = under->xDlOpen ? dlOpen : nullptr;
  vfs->xDlError = under->xDlError ? dlError : nullptr;
  vfs->xDlSym = under->xDlSym ? dlSym : nullptr;
  vfs->xDlClose = under->xDlClose ? dlClose : nullptr;
  vfs->xRandomness = randomness;
  vfs->xSleep = sleepFor;
  vfs->xCurrentTime = currentTime;
  vfs->xGetLastError = lastError;
  if (vfs->iVersion >= 2) vfs->xCurrentTimeInt64 = under->xCurrentTimeInt64 ? currentTimeInt64 : nullptr;
  if (vfs->iVersion >= 3) {
    vfs->xSetSystemCall = under->xSetSystemCall ? setSystemCall : nullptr;
    vfs->xGetSystemCall = under->xGetSystemCall ? getSystemCall : nullptr;
    vfs->xNextSystemCall = under->xNextSystemCall ? nextSystemCall : nullptr;
  }
  return vfs;
}

}  // namespace

// call_once makes repeated or concurrent calls register a single layer. The second argument, 1,
// makes it the default VFS for connections opened afterwards.
void installSqliteTempFileBuffers() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* under = sqlite3_vfs_find(nullptr);
    if (under == nullptr) return;  // no file system to put the layer on: the engine's own answers
    sqlite3_vfs_register(makeLayer(under, "orva-temp-buffers", std::nullopt), 1);
  });
}

// Registered with 0, so it is not the default and only connections that name it use it. Each call
// allocates a new Layer and VFS, and neither is ever freed.
sqlite3_vfs* registerSqliteTempFileBuffers(sqlite3_vfs* under, const char* name,
                                           std::optional<base::WriteFault> fault) {
  sqlite3_vfs* vfs = makeLayer(under, name, fault);
  sqlite3_vfs_register(vfs, 0);
  return vfs;
}

}  // namespace orva::db
