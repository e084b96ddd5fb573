/*
 * Reduces a client address text to the key its per-client budgets count under. Blanks, brackets
 * and any zone are stripped. An IPv4-mapped IPv6 address becomes its dotted IPv4 form. Any other
 * IPv6 address keeps its first 8 bytes, followed by "/64".
 */
#include "platform/base/AddressGroup.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

namespace orva::base {

std::string addressGroup(std::string_view address) {
  while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
  while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.remove_suffix(1);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  // A zone ("fe80::1%eth0") names the interface, not the client.
  std::string text(address.substr(0, address.find('%')));
  std::array<unsigned char, 16> v6{};
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), v6.data()) != 1)
    return std::string(address);
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6.data(), kMapped, sizeof kMapped) == 0) {
    char v4[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, v6.data() + 12, v4, sizeof v4) ? std::string(v4) : std::string(address);
  }
  // Zeroing the interface half: 2001:db8:1:2:a:b:c:d becomes 2001:db8:1:2::, returned as
  // "2001:db8:1:2::/64".
  std::fill(v6.begin() + 8, v6.end(), 0);
  char out[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, v6.data(), out, sizeof out)) return std::string(address);
  return std::string(out) + "/64";
}

}  // namespace orva::base
