// The shipped systemd unit is valid for systemd and starts the host the way
// the host expects to be started and stopped.
#include <gtest/gtest.h>

#include <regex>

#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

TEST(ServiceUnit, VerifiesWithTheRealHostAndFolder) {
  const std::string unit = readFile(fs::path(ORVA_SOURCE_DIR) / "deploy" / "orva-host.service");
  // The host's graceful stop is SIGTERM; the check runs before each start.
  for (const char* line : {"\nKillSignal=SIGTERM\n", "\nRestart=on-failure\n", "\nUser=orva\n",
                           "\nExecStartPre=/usr/local/bin/orva-host --check /srv/orva\n",
                           "\nExecStart=/usr/local/bin/orva-host /srv/orva\n", "\nReadWritePaths=/srv/orva\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;

  std::string out;
  if (runCommand("command -v systemd-analyze", &out) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  // systemd checks that the programs exist: point the unit at this build and
  // at a demo folder.
  TempDir tmp;
  const fs::path folder = tmp.path() / "modulo";
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + folder.string() + " 2>/dev/null", &out), 0)
      << out;
  std::string local = std::regex_replace(unit, std::regex("/usr/local/bin/orva-host"), ORVA_HOST_BIN);
  local = std::regex_replace(local, std::regex("/srv/orva"), folder.string());
  writeFile(tmp.path() / "orva-host.service", local);
  EXPECT_EQ(runCommand("systemd-analyze verify " + (tmp.path() / "orva-host.service").string() + " 2>&1", &out), 0)
      << out;
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace orva::test
