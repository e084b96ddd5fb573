// The answer to one HTTP request, filled by whoever handles it.
//
// Owned by the module's entry point for one call; the body is handed to the
// host without a copy.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orva::ui {

class HttpResponse {
 public:
  int status = 200;
  std::string contentType = "text/html";  // without the charset
  std::string charset = "utf-8";          // empty for none
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, in order
  std::string body;

  void addHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }

  // Status, plain-text body in UTF-8.
  void setText(int statusCode, std::string text) {
    status = statusCode;
    contentType = "text/plain";
    charset = "utf-8";
    body = std::move(text);
  }
};

}  // namespace orva::ui
