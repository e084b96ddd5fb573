// The scrambled form in which user passwords and one-time-code secrets are
// stored: one pair of upper-case hexadecimal digits per character, the
// character's code combined by exclusive-or with the installation's 4-digit
// key read backwards, key character i mod length for plain character i.
// The sign-in unscrambles with the inverse routine; the demo generator uses
// this one to store its users. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace orva::demo {

// Scrambles `plain` (characters 0-255, taken as bytes) with `key`. An empty
// key leaves the codes unchanged (only written as hexadecimal pairs).
std::string scramblePassword(std::string_view key, std::string_view plain);

}  // namespace orva::demo
