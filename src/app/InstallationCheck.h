// The check an administrator runs on a module folder before serving it: the
// deployment settings load, the connection-settings file decrypts, the main
// database and every client database open, the tables and report templates
// that the screens read are there, the folders the module writes to are
// writable and the browser client is present. Nothing is served and nothing
// in the folder is changed (a plain connection-settings file is read, not
// encrypted).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orva::app {

struct CheckLine {
  enum Verdict { Ok, Notice, Failed };
  std::string subject;  // what was checked, for example "Base de datos principal"
  Verdict verdict = Failed;
  std::string detail;  // what was found, or why it failed
};

// Runs every check on `moduleFolder` (the folder that holds the module library
// and its deployment settings). A check that cannot run because an earlier one
// failed is reported as failed with the reason. Sets the process-wide module
// path and deployment settings: meant for a tool's process, not the module's.
std::vector<CheckLine> checkInstallation(const std::filesystem::path& moduleFolder, const std::string& moduleFileName);

}  // namespace orva::app
