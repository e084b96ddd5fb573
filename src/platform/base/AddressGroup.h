// The group a client address counts in for budgets kept per client (sessions
// before sign-in, open connections, failed sign-ins).
//
// An IPv4 address is a client of its own. An IPv6 client is given a whole /64
// network by its provider and may pick any of its 2^64 addresses at will, so
// IPv6 addresses count by their /64 prefix. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace orva::base {

// "192.0.2.7" for IPv4 (also written as "::ffff:192.0.2.7" or in brackets),
// "2001:db8:1:2::/64" for any IPv6 address of that /64; text that is no
// address comes back trimmed of blanks and brackets, unchanged otherwise.
std::string addressGroup(std::string_view address);

}  // namespace orva::base
