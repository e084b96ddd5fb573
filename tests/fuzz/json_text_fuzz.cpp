// The API's JSON strings: plain ASCII whatever the bytes, and for valid UTF-8
// a standard parser reads back the same text.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/JsonText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out;
  orva::api::appendJsonString(out, text);
  for (unsigned char c : out)
    if (c < 0x20 || c > 0x7f) std::abort();  // DEL (0x7f) is ASCII and goes out as it is
  try {
    (void)nlohmann::json(std::string(text)).dump();  // throws on invalid UTF-8: then nothing more to compare
  } catch (const nlohmann::json::type_error&) {
    return 0;
  }
  const auto parsed = nlohmann::json::parse(out, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_string() || parsed.get<std::string>() != text) std::abort();
  return 0;
}
