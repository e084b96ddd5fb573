#include "platform/ui/StaticFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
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
  std::ifstream in(target, std::ios::binary);
  if (!in) {
    response.setText(404, "Archivo no encontrado");
    return;
  }
  std::ostringstream content;
  content << in.rdbuf();
  response.status = 200;
  response.contentType = std::string(contentTypeFor(target));
  response.charset = isTextType(response.contentType) ? "utf-8" : "";
  response.body = request.method == "HEAD" ? std::string() : std::move(content).str();
  response.addHeader("Cache-Control", "public, max-age=3600");
}

}  // namespace orva::ui
