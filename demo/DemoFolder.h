// Creation of a demo module folder: the module library (a link), deployment
// settings, a plain connection-settings file that the first start encrypts,
// files/ and temp/, the demo databases in db/ and DEMO-ACCESS.txt with the
// demo sign-ins and API keys. The settings file's key and IV are drawn from
// the system's random source; the password key, passwords, one-time-code
// secret and API keys are derived from the seed, so that a seed gives the
// same databases every time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace orva::demo {

struct DemoOptions {
  std::filesystem::path folder;         // must not exist or be empty
  std::filesystem::path moduleLibrary;  // the built module to link
  std::filesystem::path webAssets;      // the built browser client (linked as files/ui); empty: none
  int scale = 1;                        // grows declarations and lines
  std::uint32_t seed = 1;               // same seed, same data
  std::string today;                    // "yyyy-mm-dd" the data ends on; empty: the local date
  std::ostream* progress = nullptr;     // progress lines for large scales; null: std::cerr
  bool secondStep = false;              // the company requires the one-time code
};

// Throws std::runtime_error with one line on failure; refuses a non-empty
// folder. The folder appears complete or not at all (an empty folder given
// stays as it was).
void createDemoFolder(const DemoOptions& options);

}  // namespace orva::demo
