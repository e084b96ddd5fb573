// URL escapes: decoding of paths, query strings and form bodies.
//
// Pure functions, safe from any thread. Decoding works on bytes: "%C3%A9"
// becomes the two UTF-8 bytes of "é"; no character set is assumed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::isapi {

// Decodes "%XX" escapes (and "+" as a space when plusAsSpace is true).
// Returns false in *ok (when given) if an escape is malformed; a malformed
// escape is then kept as written.
std::string percentDecode(std::string_view text, bool plusAsSpace, bool* ok = nullptr);

// Splits "a=1&b=2" into decoded name/value pairs in order. Empty pieces are
// skipped; a piece without "=" gives an empty value.
std::vector<std::pair<std::string, std::string>> parseUrlEncoded(std::string_view text);

// Encodes every byte outside the unreserved set as "%XX".
std::string percentEncode(std::string_view text);

}  // namespace orva::isapi
