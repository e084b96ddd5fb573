#include "api/TAPIHandler.h"

#include <algorithm>
#include <cctype>

namespace orva::api {

std::string TAPIHandler::GetPathSegment(std::string_view path, int index) {
  path = path.substr(0, path.find('?'));
  int position = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (position == index) return std::string(path.substr(start, end - start));
      ++position;
    }
    start = end + 1;
  }
  return {};
}

void TAPIHandler::SetJSONHeaders(ui::HttpResponse& response) {
  response.contentType = "application/json; charset=utf-8";
  response.charset = "utf-8";
}

void TAPIHandler::SetCORSHeaders(ui::HttpResponse& response) {
  response.addHeader("Access-Control-Allow-Origin", "*");
  response.addHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  response.addHeader("Access-Control-Allow-Headers", "Content-Type, X-API-Key");
}

void TAPIHandler::HandleRequest(const ui::HttpRequest& request, ui::HttpResponse& response, bool& handled) {
  std::string lowered = request.path;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lowered.find("/api/") == std::string::npos) return;

  handled = true;
  SetJSONHeaders(response);
  SetCORSHeaders(response);
  if (request.method == "OPTIONS") {
    response.status = 200;
    response.body.clear();
    return;
  }
  // The endpoints arrive with the API work; until then every API call answers
  // that the service is not available.
  response.status = 503;
  response.body = R"({"error":"Servicio no disponible"})";
}

}  // namespace orva::api
