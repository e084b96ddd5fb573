#include "platform/ui/StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace orva::ui {
namespace fs = std::filesystem;

std::string_view contentTypeFor(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> table[] = {
      {".html", "text/html"},       {".htm", "text/html"},        {".css", "text/css"},
      {".js", "text/javascript"},   {".mjs", "text/javascript"},  {".json", "application/json"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".svg", "image/svg+xml"},    {".ico", "image/x-icon"},
      {".webp", "image/webp"},      {".pdf", "application/pdf"},  {".txt", "text/plain"},
      {".csv", "text/csv"},         {".xml", "application/xml"},  {".woff", "font/woff"},
      {".woff2", "font/woff2"},     {".ttf", "font/ttf"},         {".map", "application/json"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& [e, type] : table)
    if (ext == e) return type;
  return "application/octet-stream";
}

namespace {

bool isTextType(std::string_view type) {
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/xml" ||
         type == "image/svg+xml";
}

// True when `child` (canonical) lies inside `root` (canonical).
bool inside(const fs::path& root, const fs::path& child) {
  auto r = root.begin(), c = child.begin();
  for (; r != root.end(); ++r, ++c)
    if (c == child.end() || *r != *c) return false;
  return true;
}

bool readWhole(const fs::path& file, std::string& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out.size()) {
      ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n <= 0) ok = false;
      else done += static_cast<size_t>(n);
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
  for (const auto& part : fs::path(std::string(relative)))
    if (part == ".." || part == ".") refused = true;
  if (refused) {
    response.setText(403, "Acceso denegado");
    return;
  }
  std::error_code ec;
  fs::path canonicalRoot = fs::canonical(root, ec);
  if (ec) {
    response.setText(404, "Archivo no encontrado");
    return;
  }
  fs::path target = fs::canonical(canonicalRoot / std::string(relative), ec);
  if (ec || !fs::is_regular_file(target, ec)) {
    response.setText(404, "Archivo no encontrado");
    return;
  }
  if (!inside(canonicalRoot, target)) {  // a symbolic link that leads out of the folder
    response.setText(403, "Acceso denegado");
    return;
  }
  std::string content;
  if (request.method == "GET" && !readWhole(target, content)) {
    response.setText(404, "Archivo no encontrado");
    return;
  }
  response.status = 200;
  response.contentType = std::string(contentTypeFor(target));
  response.charset = isTextType(response.contentType) ? "utf-8" : "";
  response.body = std::move(content);
  response.addHeader("Cache-Control", "public, max-age=3600");
}

}  // namespace orva::ui
