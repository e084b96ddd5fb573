/*
 * Writes ten activity lines and three file lines through the module's own appenders while a
 * deployment with a chain key is installed, then runs the host binary's --verify-log on the folder
 * three times. The expected exit codes are 0 while both logs are untouched, 1 after one word of
 * the fourth activity line is changed, and 2 once the settings file is removed from the folder.
 * The command gets only the folder path, so it cannot see the settings this process installed.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/Deployment.h"
#include "platform/config/DeploymentSettings.h"
#include "session/ActivityLog.h"
#include "session/FileProvenance.h"
#include "support/TestSupport.h"

using namespace orva;
namespace fs = std::filesystem;
using namespace orva::test;

// The module's own log writer under a deployment with a signing key, then the
// auditor's command on the folder: intact, a changed line, and a folder that
// cannot be checked.
TEST(LogAudit, VerifyLogChecksBothLogsAndNamesTheChangedLine) {
  TempDir dir;
  const fs::path ini = dir.path() / app::deploymentNaming().settingsFileName;
  writeFile(ini,
            deploymentIni("[audit]\nchain_key = 5f1d0c8e7a6b4c3d2e1f00112233445566778899\ncheckpoint_every = 4\n"));
  const config::DeploymentSettings* before = config::DeploymentSettings::installed();
  // Keeps whatever was installed before, or a default-constructed value if nothing was, so later
  // tests in the same process see it again.
  const config::DeploymentSettings saved = before ? *before : config::DeploymentSettings();
  config::DeploymentSettings::setCurrent(config::DeploymentSettings::load(ini));
  const fs::path activity = dir.path() / session::kActivityLogFileName;
  for (int i = 1; i <= 10; ++i)
    session::appendLogLine(activity, session::activityLine("El usuario de ana" + std::to_string(i) +
                                                           " consultó el catálogo de productos."));
  for (int i = 1; i <= 3; ++i)
    session::appendLogLine(dir.path() / session::kFilesLogFileName,
                           session::activityLine("{\"archivo\":\"export" + std::to_string(i) + ".csv\"}"));
  // Restored before any command runs.
  config::DeploymentSettings::setCurrent(saved);

  // Merging stderr into stdout lets one captured string hold every message checked below.
  const std::string command = std::string(ORVA_HOST_BIN) + " --verify-log " + dir.path().string() + " 2>&1";
  std::string out;
  EXPECT_EQ(runCommand(command, &out), 0) << out;
  EXPECT_NE(out.find(std::string(session::kActivityLogFileName) + ": íntegro, 10 líneas encadenadas"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(session::kFilesLogFileName) + ": íntegro, 3 líneas encadenadas"), std::string::npos)
      << out;

  std::string text = readFile(activity);
  text.replace(text.find("ana4 "), 5, "eva4 ");
  writeFile(activity, text);
  EXPECT_EQ(runCommand(command, &out), 1) << out;
  EXPECT_NE(out.find("ALTERADO"), std::string::npos) << out;
  EXPECT_NE(out.find("la línea 4 fue cambiada"), std::string::npos) << out;

  fs::remove(ini);
  EXPECT_EQ(runCommand(command, &out), 2) << out;
}
