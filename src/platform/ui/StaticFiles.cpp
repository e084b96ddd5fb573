/*
 * Serves files from a folder under "/files/". The relative path is first screened for parts that
 * could climb out of the folder, then resolved with realpath and checked to stay inside the root's
 * canonical path, and only then read. Files up to 256 KiB are kept in a process-wide FileCache
 * keyed by canonical path and matched against the file's current version from one stat(), so an
 * edited file is read again. HEAD requests resolve and check the file but read no bytes and leave
 * the cache alone. The content type comes from the extension, and text types get a utf-8 charset.
 */
#include "platform/ui/StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include "platform/base/FileVersion.h"
#include "platform/base/Text.h"

namespace orva::ui {
namespace fs = std::filesystem;

// Compares the lowercased extension with each table entry in turn, so "Logo.PNG" matches ".png"
// and gives "image/png"; a name with no extension yields an empty string that matches nothing and
// falls through to the default.
std::string_view contentTypeFor(const fs::path& file) {
  const std::string ext = text::toLower(file.extension().string());
  static const std::pair<const char*, const char*> table[] = {
      {".html", "text/html"},       {".htm", "text/html"},
      {".css", "text/css"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".json", "application/json"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},    {".ico", "image/x-icon"},
      {".webp", "image/webp"},      {".pdf", "application/pdf"},
      {".txt", "text/plain"},       {".csv", "text/csv"},
      {".xml", "application/xml"},  {".woff", "font/woff"},
      {".woff2", "font/woff2"},     {".ttf", "font/ttf"},
      {".map", "application/json"}, {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& [e, type] : table)
    if (ext == e) return type;
  return "application/octet-stream";
}

namespace {

// True for every "text/" type and for the JSON, XML and SVG types; serveStaticFile uses it to
// decide whether to declare utf-8.
bool isTextType(std::string_view type) {
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/xml" ||
         type == "image/svg+xml";
}

using base::FileVersion;

// Small files stay in memory between requests, keyed by canonical path; each
// request checks the file's version with one stat() and reads it again when it
// changed. Shared by every worker thread under one mutex (short sections).
class FileCache {
 public:
  // 256u << 10 is 262144 bytes (256 KiB); larger files are never cached and are read from disk on
  // every request.
  static constexpr std::size_t kMaxFileBytes = 256u << 10;
  static constexpr std::size_t kMaxEntries = 1024;

  // Returns bytes only when the stored version equals the one the caller just took from stat(), so
  // a changed file misses and is read again. The shared_ptr keeps the bytes alive after the lock
  // drops, even if put() replaces the entry meanwhile.
  std::shared_ptr<const std::string> find(const std::string& path, const FileVersion& version) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.version == version)) return nullptr;
    return it->second.bytes;
  }
  void put(const std::string& path, const FileVersion& version, std::shared_ptr<const std::string> bytes) {
    std::lock_guard lock(mutex_);
    // When the map is full, every entry is dropped rather than one being chosen for eviction;
    // later requests refill it.
    if (entries_.size() >= kMaxEntries) entries_.clear();  // rare: more small files than entries
    entries_[path] = {version, std::move(bytes)};
  }

 private:
  struct Entry {
    FileVersion version;
    std::shared_ptr<const std::string> bytes;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// A function-local static, built on first use and shared by all threads.
FileCache& fileCache() {
  static FileCache cache;
  return cache;
}

// Reads a regular file (only checks it when `read` is false), returning the
// version it read. False for anything else: absent, a folder, a device,
// unreadable.
bool readRegularFile(const fs::path& file, std::string& out, bool read, FileVersion& version) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Stats the open descriptor rather than the path, so the version and size describe the same file
  // that is then read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) version = FileVersion::of(st);
  if (ok && read) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out.size()) {
      ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      // A read that returns 0 before st_size bytes arrive, or that fails, makes the whole read
      // fail instead of serving a short body.
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

void serveStaticFile(const fs::path& root, std::string_view relative, const HttpRequest& request,
                     HttpResponse& response) {
  if (request.method != "GET" && request.method != "HEAD") {
    response.setText(405, "Método no permitido");
    response.addHeader("Allow", "GET, HEAD");
    return;
  }
  // Refuse anything that could name a file outside the folder before touching the disk.
  bool refused = relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos ||
                 relative.find('\\') != std::string_view::npos;
  // Splits on '/' and refuses any part that is "." or ".."; for example "img/../x" gives the parts
  // "img", "..", "x" and is refused. The <= bound also checks the part after the last slash; empty
  // parts such as those in "a//b" pass.
  for (size_t start = 0; !refused && start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    refused = part == ".." || part == ".";
    start = end + 1;
  }
  if (refused) {
    response.setText(403, "Acceso denegado");
    return;
  }
  // The root's canonical form, kept per thread (the folder does not move).
  thread_local std::string cachedRoot, cachedCanonical;
  // realpath runs only when this thread sees a different root than the last one; a root that
  // cannot be resolved answers 404.
  if (cachedRoot != root.native()) {
    char* realRoot = ::realpath(root.c_str(), nullptr);
    if (!realRoot) {
      response.setText(404, "Archivo no encontrado");
      return;
    }
    cachedCanonical = realRoot;
    std::free(realRoot);
    cachedRoot = root.native();
  }
  std::string wanted = cachedCanonical + "/" + std::string(relative);
  // Resolves symbolic links and checks that the file exists in one step; an absent file fails here
  // with 404.
  char* real = ::realpath(wanted.c_str(), nullptr);
  if (!real) {
    response.setText(404, "Archivo no encontrado");
    return;
  }
  fs::path target = real;
  std::free(real);
  // t must start with the canonical root followed by '/'. This refuses the root itself and a
  // sibling folder that shares its prefix, for example root /a/files with target /a/files2/x.
  const std::string& t = target.native();
  // A symbolic link that leads out of the folder.
  if (t.size() <= cachedCanonical.size() || t.compare(0, cachedCanonical.size(), cachedCanonical) != 0 ||
      t[cachedCanonical.size()] != '/') {
    response.setText(403, "Acceso denegado");
    return;
  }
  const bool read = request.method == "GET";
  std::string content;
  struct stat st {};
  std::shared_ptr<const std::string> cached;
  // Only a GET for a regular file within the size limit consults the cache; this stat gives the
  // version to match.
  if (read && ::stat(t.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= FileCache::kMaxFileBytes)
    cached = fileCache().find(t, FileVersion::of(st));
  // A hit copies the cached bytes into the body. A miss, a HEAD or a large file goes through
  // readRegularFile, which for HEAD only checks that the file is regular.
  if (cached) {
    content = *cached;
  } else {
    FileVersion version;
    if (!readRegularFile(target, content, read, version)) {
      response.setText(404, "Archivo no encontrado");
      return;
    }
    // Stores the version readRegularFile took from the open descriptor, so a change made after
    // this read is caught by the next request's version check.
    if (read && content.size() <= FileCache::kMaxFileBytes)
      fileCache().put(t, version, std::make_shared<const std::string>(content));
  }
  response.status = 200;
  response.contentType = std::string(contentTypeFor(target));
  response.charset = isTextType(response.contentType) ? "utf-8" : "";
  response.body = std::move(content);
  // Lets the browser reuse the file for an hour without asking again.
  response.addHeader("Cache-Control", "public, max-age=3600");
}

}  // namespace orva::ui
