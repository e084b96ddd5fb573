/*
 * Works out the browser's address and scheme from a request, reading X-Forwarded-For and
 * X-Forwarded-Proto only when the normalized peer address matches an entry of trustedProxies.
 * Header entries are read from the last one back, each normalized so that bracketed or IPv4-mapped
 * forms compare equal.
 */
#include "platform/ui/ClientAddress.h"

#include <algorithm>

#include "platform/base/Text.h"

namespace orva::ui {
namespace {

bool isTrusted(const std::string& address, const std::vector<std::string>& trustedProxies) {
  return std::any_of(trustedProxies.begin(), trustedProxies.end(),
                     [&](const std::string& p) { return normalizeAddress(p) == address; });
}

// The comma-separated entries of a header, last first, trimmed.
std::vector<std::string> entriesLastFirst(std::string_view header) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = header.find(',', start);
    // A header with no comma, or an empty one, still yields exactly one entry, so the result is
    // never empty and front() is always valid.
    out.push_back(normalizeAddress(header.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::string normalizeAddress(std::string_view address) {
  while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
  while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.remove_suffix(1);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (address.size() > 7 && text::iequals(address.substr(0, 7), "::ffff:") &&
      address.find(':', 7) == std::string_view::npos)
    address.remove_prefix(7);
  return std::string(address);
}

std::string clientAddress(const HttpRequest& request, const std::vector<std::string>& trustedProxies) {
  std::string peer = normalizeAddress(request.remoteAddress);
  const std::string* forwarded = request.findHeader("X-Forwarded-For");
  if (!forwarded || !isTrusted(peer, trustedProxies)) return peer;
  // Walking from the end skips listed proxies and blank entries: with "a, b, p" and p listed, the
  // answer is b; when every entry is skipped, the peer is returned.
  for (const std::string& entry : entriesLastFirst(*forwarded))
    if (!entry.empty() && !isTrusted(entry, trustedProxies)) return entry;
  return peer;
}

bool cameThroughHttps(const HttpRequest& request, const std::vector<std::string>& trustedProxies) {
  const std::string* proto = request.findHeader("X-Forwarded-Proto");
  if (!proto || !isTrusted(normalizeAddress(request.remoteAddress), trustedProxies)) return false;
  return text::iequals(entriesLastFirst(*proto).front(), "https");
}

}  // namespace orva::ui
