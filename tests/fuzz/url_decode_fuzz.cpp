// URL decoding of paths, query strings and form bodies: never reads outside
// its input, and what percentEncode writes decodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bool ok = true;
  (void)orva::text::percentDecode(input, true, &ok);
  (void)orva::text::percentDecode(input, false, &ok);
  const std::string encoded = orva::text::percentEncode(input);
  bool back = false;
  if (orva::text::percentDecode(encoded, false, &back) != input || !back) std::abort();
  return 0;
}
