// Parsing of the JSON bodies that browsers send to the UI layer (events,
// rows requests), within limits.
//
// A body is outside input from anyone who can reach the server, signed in or
// not. JSON values are copied and written out recursively, so a body that
// nests arrays a hundred thousand deep would exhaust a worker's stack; a body
// of many megabytes would hold memory while a session's lock is taken. The
// check below runs before the parser builds anything, so neither reaches the
// session. Stateless; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace orva::ui {

// Largest body of a UI request: the values of a form's controls and an
// event's parameters fit with room to spare.
inline constexpr std::size_t kMaxUiBodyBytes = 1u << 20;
// Deepest nesting of arrays and objects in a UI request body (the client
// sends three levels).
inline constexpr int kMaxUiBodyDepth = 32;

// The JSON value of `text` when it is valid JSON of at most `maxBytes` bytes
// and `maxDepth` levels of arrays and objects; std::nullopt otherwise.
std::optional<nlohmann::json> parseUiBody(std::string_view text, std::size_t maxBytes = kMaxUiBodyBytes,
                                          int maxDepth = kMaxUiBodyDepth);

// The deepest nesting of arrays and objects in `text`, counting brackets
// outside strings, stopping early once it passes `limit` (returns limit + 1
// then). Malformed text gives some value; the parser rejects it afterwards.
int jsonNestingDepth(std::string_view text, int limit);

}  // namespace orva::ui
