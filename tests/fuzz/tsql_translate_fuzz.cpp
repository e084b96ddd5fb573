// The T-SQL translator of the embedded engine over any statement text: it
// translates or refuses with DbError, never crashes or loops.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DbError.h"
#include "platform/db/TsqlTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;
  const std::string_view batch(reinterpret_cast<const char*>(data), size);
  static const orva::db::TsqlTranslator translator("ORVAP_main");
  try {
    std::vector<std::string> names;
    for (auto& statement : translator.split(batch, names)) (void)translator.translate(std::move(statement));
  } catch (const orva::db::DbError&) {
  }
  return 0;
}
