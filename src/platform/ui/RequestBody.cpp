/*
 * Parses browser JSON bodies within limits. parseUiBody rejects text over maxBytes first. It then
 * runs jsonNestingDepth's bracket scan, so deep nesting is refused before the parser builds
 * anything, and only then parses without exceptions.
 */
#include "platform/ui/RequestBody.h"

namespace orva::ui {

int jsonNestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With limit 2, the third opening bracket makes depth 3; deepest takes 3, which exceeds 2,
      // so the scan stops and returns 3.
      if (++depth > deepest && (deepest = depth) > limit) return limit + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::optional<nlohmann::json> parseUiBody(std::string_view text, std::size_t maxBytes, int maxDepth) {
  if (text.size() > maxBytes) return std::nullopt;
  if (jsonNestingDepth(text, maxDepth) > maxDepth) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  // A parse with exceptions off yields a discarded value on malformed text, which becomes nullopt
  // here.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace orva::ui
