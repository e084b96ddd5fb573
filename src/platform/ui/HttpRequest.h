// One HTTP request as the module sees it.
//
// Built by the module's entry point from the host's control block and owned by
// that call; read by the server module's hook, the API and the browser-session
// layer on the request's own thread. Header and parameter names are looked up
// without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::ui {

class HttpRequest {
 public:
  using NameValue = std::pair<std::string, std::string>;

  std::string method;  // "GET", "POST", ...
  std::string path;    // relative to the module, URL-decoded, no query
  std::string query;   // raw query string, still encoded
  std::string body;
  std::string remoteAddress;
  std::vector<NameValue> headers;
  // Decoded parameters: the query string's, then (for a form body of type
  // application/x-www-form-urlencoded) the body's, in order.
  std::vector<NameValue> params;

  // Fills `params` from `query` and, for a form body, from `body`.
  void parseParams();

  // First header of that name, or nullptr.
  const std::string* findHeader(std::string_view name) const;
  // First header of that name, or "".
  std::string header(std::string_view name) const;

  // Value of the cookie `name` in the Cookie header, or "" when absent.
  std::string cookie(std::string_view name) const;

  // First parameter of that name, or nullptr.
  const std::string* findParam(std::string_view name) const;
  // First parameter of that name, or "".
  std::string param(std::string_view name) const;
};

// ASCII case-insensitive equality of two names.
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace orva::ui
