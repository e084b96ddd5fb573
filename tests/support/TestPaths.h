// Where the build put the programs and libraries that tests run, and the
// source tree. They come from one file generated into the build folder, so
// that no other test file's compilation names the build or source folder: a
// compiler cache then serves those objects to a clone in any other folder.
#pragma once

namespace orva::test {

const char* hostBinaryPath();         // orva-host
const char* moduleLibraryPath();      // the module's shared library
const char* testModuleLibraryPath();  // the host tests' module
const char* sourceFolderPath();       // the repository's root

}  // namespace orva::test

#define ORVA_HOST_BIN (::orva::test::hostBinaryPath())
#define ORVA_MODULE_LIB (::orva::test::moduleLibraryPath())
#define ORVA_TEST_MODULE_LIB (::orva::test::testModuleLibraryPath())
#define ORVA_SOURCE_DIR (::orva::test::sourceFolderPath())
