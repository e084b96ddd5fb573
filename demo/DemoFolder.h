// Creation of a demo module folder: the module library (a link), deployment
// settings with freshly drawn demo secrets, a plain connection-settings file
// that the first start encrypts, files/ and temp/, and the demo databases.
#pragma once

#include <cstdint>
#include <filesystem>

namespace orva::demo {

struct DemoOptions {
  std::filesystem::path folder;         // must not exist or be empty
  std::filesystem::path moduleLibrary;  // the built module to link
  int scale = 1;                        // grows declarations and lines
  std::uint32_t seed = 1;               // same seed, same data
};

// Throws std::runtime_error with one line on failure; refuses a non-empty folder.
void createDemoFolder(const DemoOptions& options);

}  // namespace orva::demo
