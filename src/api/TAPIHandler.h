// The JSON API under "/api/": decides whether a request belongs to the API,
// answers preflight requests and routes to the endpoints.
//
// Stateless: class operations only, called concurrently from the host's
// worker threads.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"

namespace orva::api {

class TAPIHandler {
 public:
  TAPIHandler() = delete;

  // Sets `handled` and fills the whole response exactly when the lower-cased
  // path contains "/api/"; otherwise leaves both untouched.
  static void HandleRequest(const ui::HttpRequest& request, ui::HttpResponse& response, bool& handled);

  // Piece `index` (from 0) of the path cut at "?" and split at "/", empty
  // pieces dropped; "" when there are fewer pieces.
  static std::string GetPathSegment(std::string_view path, int index);

  static void SetJSONHeaders(ui::HttpResponse& response);
  static void SetCORSHeaders(ui::HttpResponse& response);
};

}  // namespace orva::api
