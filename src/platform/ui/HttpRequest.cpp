/*
 * Parsing fills params from the query string and, for a urlencoded body, appends the body's pairs.
 * Header and parameter lookups scan in order and return the first match, so a query value wins
 * over a body value of the same name.
 */
#include "platform/ui/HttpRequest.h"

#include "platform/base/Text.h"

namespace orva::ui {

bool equalsNoCase(std::string_view a, std::string_view b) {
  return text::iequals(a, b);
}

void HttpRequest::parseParams() {
  params = text::parseUrlEncoded(query);
  std::string type = header("Content-Type");
  // Anything after ';' and any trailing spaces are cut, so "application/x-www-form-urlencoded;
  // charset=UTF-8" still matches.
  std::string_view base = std::string_view(type).substr(0, type.find(';'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (equalsNoCase(base, "application/x-www-form-urlencoded"))
    for (auto& p : text::parseUrlEncoded(body)) params.push_back(std::move(p));
}

const std::string* HttpRequest::findHeader(std::string_view name) const {
  for (const auto& h : headers)
    if (equalsNoCase(h.first, name)) return &h.second;
  return nullptr;
}

std::string HttpRequest::header(std::string_view name) const {
  const std::string* v = findHeader(name);
  return v ? *v : std::string();
}

// Splits the header on ';', skips leading spaces and returns the raw text after the first '='.
// Unlike header names, cookie names match case-sensitively. For "a=1; b=2", name b yields "2".
std::string HttpRequest::cookie(std::string_view name) const {
  const std::string header = this->header("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view piece(header.data() + pos, end - pos);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) return std::string(piece.substr(eq + 1));
    pos = end + 1;
  }
  return {};
}

const std::string* HttpRequest::findParam(std::string_view name) const {
  for (const auto& p : params)
    if (equalsNoCase(p.first, name)) return &p.second;
  return nullptr;
}

std::string HttpRequest::param(std::string_view name) const {
  const std::string* v = findParam(name);
  return v ? *v : std::string();
}

}  // namespace orva::ui
