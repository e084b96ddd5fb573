// Who sent a request and over what, as far as the server can tell.
//
// Behind a reverse proxy every request comes from the proxy's address, and
// the proxy names the browser's address and scheme in X-Forwarded-For and
// X-Forwarded-Proto. Those headers are believed only when the request came
// from one of the listed trusted proxies; from anyone else they are the
// sender's own claim and are ignored. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/HttpRequest.h"

namespace orva::ui {

// The browser's address: the peer address, or, when the peer is a trusted
// proxy, the last address of X-Forwarded-For that is not itself a trusted
// proxy (proxies append the address they received from, so the entries
// before it are the sender's own claim).
std::string clientAddress(const HttpRequest& request, const std::vector<std::string>& trustedProxies);

// True when a trusted proxy says the browser reached it over HTTPS
// (X-Forwarded-Proto "https"; of several values, the last one).
bool cameThroughHttps(const HttpRequest& request, const std::vector<std::string>& trustedProxies);

// `address` without surrounding blanks, an IPv4-mapped IPv6 prefix
// ("::ffff:") or the brackets of "[v6]".
std::string normalizeAddress(std::string_view address);

}  // namespace orva::ui
