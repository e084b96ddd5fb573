#include "platform/db/SqliteFileBuffers.h"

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
constexpr int kWindows = 16;                // as many runs as the engine merges at once
constexpr int kDatabaseWindows = 4;         // a table and an index or two read in order
constexpr int kDirectReadBytes = 16 << 10;  // larger reads go straight to the file

// What a registered layer knows: the file system below it and, in tests, a
// fault that fails its writes once so many bytes went through.
struct Layer {
  sqlite3_vfs* under;
  std::optional<base::WriteFault> fault;
  std::mutex mutex;  // guards `written` (files of several connections)
  std::uint64_t written = 0;
};

Layer& layerOf(sqlite3_vfs* vfs) {
  return *static_cast<Layer*>(vfs->pAppData);
}
sqlite3_vfs* underOf(sqlite3_vfs* vfs) {
  return layerOf(vfs).under;
}

struct Window {
  sqlite3_int64 start = 0;
  int length = 0;  // 0: empty
  unsigned used = 0;
};

// A temporary file or a database through the buffers. The file of the layer below lives
// right after it, in the memory the engine gives for both.
struct BufferedFile {
  sqlite3_file base;  // the methods below
  sqlite3_file* under = nullptr;
  Layer* layer = nullptr;
  bool temporary = true;     // else a database: windows only, writes go on at once
  bool keepOnClose = false;  // not deleted on close: what is pending is written then
  std::unique_ptr<char[]> pending;
  sqlite3_int64 pendingStart = 0;
  int pendingLength = 0;
  std::unique_ptr<char[]> windowBytes;
  Window windows[kWindows];
  int windowCount = kWindows;
  unsigned clock = 0;
  sqlite3_int64 knownSize = -1;  // the file's size while nothing changed it; -1: ask
  sqlite3_int64 readEnd = -1;    // where the last read ended, and how many reads ran in order
  int inOrder = 0;

  const sqlite3_io_methods& below() const { return *under->pMethods; }
  char* windowData(int i) { return windowBytes.get() + static_cast<std::size_t>(i) * kWindowBytes; }

  void dropWindows(sqlite3_int64 from, sqlite3_int64 to) {
    knownSize = -1;
    for (int i = 0; i < windowCount; ++i) {
      Window& w = windows[i];
      if (w.length != 0 && w.start < to && from < w.start + w.length) w.length = 0;
    }
  }
  // Forgets every window (and gives their memory back when `release`).
  void forget(bool release) {
    dropWindows(0, INT64_MAX);
    readEnd = -1;
    inOrder = 0;
    if (release) windowBytes.reset();
  }

  // Copies [offset, offset + amount) from a window that holds it all.
  bool fromWindow(void* out, int amount, sqlite3_int64 offset) {
    for (int i = 0; i < windowCount; ++i) {
      Window& w = windows[i];
      if (w.length != 0 && offset >= w.start && offset + amount <= w.start + w.length) {
        std::memcpy(out, windowData(i) + (offset - w.start), static_cast<std::size_t>(amount));
        w.used = ++clock;
        return true;
      }
    }
    return false;
  }

  // Reads the window that starts at `offset` in place of the least used one
  // and copies the bytes asked for; past the end of the file the layer below
  // answers (a short read, filled with zeros).
  int throughWindow(void* out, int amount, sqlite3_int64 offset) {
    if (knownSize < 0) {
      if (int rc = below().xFileSize(under, &knownSize); rc != SQLITE_OK) {
        knownSize = -1;
        return rc;
      }
    }
    if (offset + amount > knownSize) return below().xRead(under, out, amount, offset);
    if (!windowBytes) {
      windowBytes.reset(new (std::nothrow) char[static_cast<std::size_t>(windowCount) * kWindowBytes]);
      if (!windowBytes) return below().xRead(under, out, amount, offset);
    }
    int oldest = 0;
    for (int i = 1; i < windowCount; ++i)
      if (windows[i].used < windows[oldest].used) oldest = i;
    Window& w = windows[oldest];
    const int length = static_cast<int>(std::min<sqlite3_int64>(kWindowBytes, knownSize - offset));
    w.length = 0;
    if (int rc = below().xRead(under, windowData(oldest), length, offset); rc != SQLITE_OK) return rc;
    w.start = offset;
    w.length = length;
    w.used = ++clock;
    std::memcpy(out, windowData(oldest), static_cast<std::size_t>(amount));
    return SQLITE_OK;
  }

  // Writes through to the layer below, failing as a full disk once a test's
  // fault says so.
  int passOn(const void* bytes, int length, sqlite3_int64 offset) {
    if (layer->fault) {
      std::lock_guard<std::mutex> lock(layer->mutex);
      if (layer->written + static_cast<std::uint64_t>(length) > layer->fault->afterBytes)
        return layer->fault->error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
      layer->written += static_cast<std::uint64_t>(length);
    }
    return below().xWrite(under, bytes, length, offset);
  }

  // Passes the pending bytes on. Their failure is this call's.
  int flush() {
    if (pendingLength == 0) return SQLITE_OK;
    const int length = pendingLength;
    pendingLength = 0;
    return passOn(pending.get(), length, pendingStart);
  }
};

static_assert(sizeof(BufferedFile) % 8 == 0, "the file below must start aligned");

BufferedFile& fileOf(sqlite3_file* f) {
  return *reinterpret_cast<BufferedFile*>(f);
}

int closeFile(sqlite3_file* f) {
  BufferedFile& b = fileOf(f);
  int rc = b.keepOnClose ? b.flush() : SQLITE_OK;
  const int closed = b.below().xClose(b.under);
  b.~BufferedFile();
  return rc != SQLITE_OK ? rc : closed;
}

int readFile(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  if (amount > kDirectReadBytes) return b.below().xRead(b.under, out, amount, offset);
  // A database's pages go through windows only while they are read in order
  // (a scan); a page looked up alone is read by itself.
  b.inOrder = offset == b.readEnd ? b.inOrder + 1 : 0;
  b.readEnd = offset + amount;
  if (b.fromWindow(out, amount, offset)) return SQLITE_OK;
  if (!b.temporary && b.inOrder < 2) return b.below().xRead(b.under, out, amount, offset);
  return b.throughWindow(out, amount, offset);
}

int writeFile(sqlite3_file* f, const void* bytes, int amount, sqlite3_int64 offset) {
  BufferedFile& b = fileOf(f);
  b.dropWindows(offset, offset + amount);
  if (!b.temporary) return b.below().xWrite(b.under, bytes, amount, offset);
  if (b.pendingLength != 0 && offset == b.pendingStart + b.pendingLength && b.pendingLength + amount <= kWriteBytes) {
    std::memcpy(b.pending.get() + b.pendingLength, bytes, static_cast<std::size_t>(amount));
    b.pendingLength += amount;
    return SQLITE_OK;
  }
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  if (!b.pending) b.pending.reset(new (std::nothrow) char[kWriteBytes]);
  if (amount > kWriteBytes / 2 || !b.pending) return b.passOn(bytes, amount, offset);  // large: as it is
  std::memcpy(b.pending.get(), bytes, static_cast<std::size_t>(amount));
  b.pendingStart = offset;
  b.pendingLength = amount;
  return SQLITE_OK;
}

int truncateFile(sqlite3_file* f, sqlite3_int64 size) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  b.dropWindows(size, INT64_MAX);
  return b.below().xTruncate(b.under, size);
}

int syncFile(sqlite3_file* f, int flags) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  return b.below().xSync(b.under, flags);
}

int fileSize(sqlite3_file* f, sqlite3_int64* size) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  return b.below().xFileSize(b.under, size);
}

// A database's bytes stay as they are only within one transaction of this
// connection (others write between its transactions, and a checkpoint moves
// nothing under a reader): windows are forgotten whenever a lock changes.
int lockFile(sqlite3_file* f, int level) {
  BufferedFile& b = fileOf(f);
  if (!b.temporary) b.forget(false);
  return b.below().xLock(b.under, level);
}
int unlockFile(sqlite3_file* f, int level) {
  BufferedFile& b = fileOf(f);
  if (!b.temporary) b.forget(level == SQLITE_LOCK_NONE);
  return b.below().xUnlock(b.under, level);
}
int checkReserved(sqlite3_file* f, int* out) {
  return fileOf(f).below().xCheckReservedLock(fileOf(f).under, out);
}

int fileControl(sqlite3_file* f, int op, void* arg) {
  BufferedFile& b = fileOf(f);
  if (int rc = b.flush(); rc != SQLITE_OK) return rc;
  b.forget(false);  // some change the file (a size hint extends it)
  return b.below().xFileControl(b.under, op, arg);
}

int sectorSize(sqlite3_file* f) {
  return fileOf(f).below().xSectorSize(fileOf(f).under);
}
int deviceCharacteristics(sqlite3_file* f) {
  return fileOf(f).below().xDeviceCharacteristics(fileOf(f).under);
}

int shmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
  const sqlite3_io_methods& m = fileOf(f).below();
  return m.iVersion >= 2 && m.xShmMap ? m.xShmMap(fileOf(f).under, page, pageSize, extend, out) : SQLITE_IOERR;
}
// In WAL mode the database stays locked between transactions: a
// transaction begins and ends with locks of the shared memory instead.
int shmLock(sqlite3_file* f, int offset, int n, int flags) {
  BufferedFile& b = fileOf(f);
  // A transaction ends with an unlock: the windows' memory goes back then
  // (a connection holds its database between transactions in this mode).
  b.forget((flags & SQLITE_SHM_UNLOCK) != 0);
  const sqlite3_io_methods& m = b.below();
  return m.iVersion >= 2 && m.xShmLock ? m.xShmLock(b.under, offset, n, flags) : SQLITE_IOERR;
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
  return m.iVersion >= 3 && m.xFetch ? m.xFetch(b.under, offset, amount, out) : SQLITE_OK;
}
int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  const sqlite3_io_methods& m = fileOf(f).below();
  return m.iVersion >= 3 && m.xUnfetch ? m.xUnfetch(fileOf(f).under, offset, p) : SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,          closeFile,     readFile,    writeFile,  truncateFile,          syncFile, fileSize, lockFile,
    unlockFile, checkReserved, fileControl, sectorSize, deviceCharacteristics, shmMap,   shmLock,  shmBarrier,
    shmUnmap,   fetch,         unfetch,
};

int openFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* under = underOf(vfs);
  // Journals, logs and temporary databases are the layer below's own files.
  const bool temporary = (flags & SQLITE_OPEN_TEMP_JOURNAL) != 0;
  if (!temporary && (flags & SQLITE_OPEN_MAIN_DB) == 0) return under->xOpen(under, name, file, flags, outFlags);
  auto* below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(BufferedFile));
  std::memset(below, 0, static_cast<std::size_t>(under->szOsFile));
  file->pMethods = nullptr;
  const int rc = under->xOpen(under, name, below, flags, outFlags);
  if (rc != SQLITE_OK) {
    if (below->pMethods) below->pMethods->xClose(below);
    return rc;
  }
  auto* b = new (file) BufferedFile();
  b->under = below;
  b->layer = &layerOf(vfs);
  b->temporary = temporary;
  b->windowCount = temporary ? kWindows : kDatabaseWindows;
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

sqlite3_vfs* makeLayer(sqlite3_vfs* under, const char* name, std::optional<base::WriteFault> fault) {
  // Registered for the life of the process: never freed.
  auto* layer = new Layer{under, fault};
  auto* vfs = new sqlite3_vfs{};
  vfs->iVersion = std::min(under->iVersion, 3);
  vfs->szOsFile = static_cast<int>(sizeof(BufferedFile)) + under->szOsFile;
  vfs->mxPathname = under->mxPathname;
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

void installSqliteFileBuffers() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* under = sqlite3_vfs_find(nullptr);
    if (under == nullptr) return;  // no file system to put the layer on: the engine's own answers
    sqlite3_vfs_register(makeLayer(under, "orva-buffers", std::nullopt), 1);
  });
}

sqlite3_vfs* registerSqliteFileBuffers(sqlite3_vfs* under, const char* name, std::optional<base::WriteFault> fault) {
  sqlite3_vfs* vfs = makeLayer(under, name, fault);
  sqlite3_vfs_register(vfs, 0);
  return vfs;
}

}  // namespace orva::db
