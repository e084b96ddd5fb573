// The connection-settings file as an administrator may write it (any bytes,
// any encoding): decoding and parsing never fail on a byte sequence.
#include <cstdint>
#include <string_view>

#include "server/ConnectionSettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  orva::server::ConnectionSettings settings;
  orva::server::parseSettingsText(orva::server::decodePlainText(bytes), settings);
  return 0;
}
