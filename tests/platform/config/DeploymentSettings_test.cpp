/*
 * Checks loading of the deployment INI: section and key names read regardless of case, values
 * normalized (MSSQL becomes mssql), environment variables under the application's prefix
 * overriding the file, and defaults for unset keys. Every load error must be a single line naming
 * the file and the offending section.key or line.
 */
#include "platform/config/DeploymentSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/TestSupport.h"

namespace orva::config {
namespace {

using test::deploymentIni;
using test::TempDir;
using test::writeFile;

TEST(ConfigDeploymentSettings, ReadsSectionsDefaultsAndEnvironmentOverrides) {
  TempDir dir;
  writeFile(dir.path() / "orva.ini", "; comentario\n" + deploymentIni("[HOST]\nListen = 0.0.0.0:9000\n[database]\n"
                                                                      "engine = MSSQL\nserver = srv\\INST\n"
                                                                      "[proxy]\ntrusted = 10.0.0.5, ::1 ,\n"
                                                                      "[metrics]\nallow = 127.0.0.1\n"
                                                                      "[sessions]\nmax_rows = 250000\n"));
  // The application names the variables' prefix and the default database.
  const DeploymentNaming naming{"PRUEBA_", "BD_Principal"};
  ::setenv("PRUEBA_DATABASE_PASSWORD", "desde-entorno", 1);
  ::setenv("OTRO_DATABASE_USER", "ajeno", 1);
  // The variables exist only around this load, so it must read them then; OTRO_ is another prefix
  // and must be ignored.
  DeploymentSettings s = DeploymentSettings::load(dir.path() / "orva.ini", naming);
  ::unsetenv("PRUEBA_DATABASE_PASSWORD");
  ::unsetenv("OTRO_DATABASE_USER");
  EXPECT_EQ(s.listen, "0.0.0.0:9000");
  EXPECT_EQ(s.dbEngine, "mssql");
  EXPECT_EQ(s.dbServer, "srv\\INST");
  EXPECT_EQ(s.dbPassword, "desde-entorno");
  EXPECT_EQ(s.dbUser, "");                  // another prefix is not ours
  EXPECT_EQ(s.dbDatabase, "BD_Principal");  // default
  EXPECT_EQ(s.scrambleKey, "1234");
  // The list is split on commas with blanks trimmed, and the empty entry after the trailing comma
  // is dropped.
  EXPECT_EQ(s.trustedProxies, (std::vector<std::string>{"10.0.0.5", "::1"}));
  EXPECT_EQ(s.metricsAddresses, (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_TRUE(DeploymentSettings{}.metricsAddresses.empty());  // unset: no /metrics
  EXPECT_EQ(s.unsignedSessionTimeoutSeconds, 300);             // defaults
  EXPECT_EQ(s.unsignedSessionsPerAddress, 20);
  EXPECT_EQ(s.longWorkTimeLimitSeconds, 1800);
  EXPECT_EQ(s.sessionMaxRows, 250000);
  EXPECT_EQ(DeploymentSettings{}.sessionMaxRows, 0);  // unset: no limit
}

TEST(ConfigDeploymentSettings, ErrorsNameTheFileAndTheKey) {
  TempDir dir;
  auto file = dir.path() / "orva.ini";
  struct Case {
    std::string text;
    std::string expected;  // part of the one-line message
  } cases[] = {
      {"[settings_file]\nkey = corta\n", "'settings_file.key'"},
      {deploymentIni("[host]\nlisten = sinpuerto\n"), "'host.listen'"},
      {deploymentIni("[host]\nthreads = muchos\n"), "'host.threads'"},
      {deploymentIni("[database]\nengine = oracle\n"), "'database.engine'"},
      {deploymentIni("[proxy]\ntrusted = 10.0.0.0/8\n"), "'proxy.trusted'"},
      {deploymentIni("[metrics]\nallow = localhost\n"), "'metrics.allow'"},
      {deploymentIni("[sessions]\nunsigned_timeout = 0\n"), "'sessions.unsigned_timeout'"},
      {deploymentIni("[long_work]\ntime_limit = -1\n"), "'long_work.time_limit'"},
      {deploymentIni("[sessions]\nmax_rows = -1\n"), "'sessions.max_rows'"},
      {deploymentIni("[database]\nmotor = sqlite\n"), "clave desconocida 'database.motor'"},
      {deploymentIni("esto no es una clave\n"), "orva.ini:6"},
      {"[passwords]\nscramble_key = 1234\n", "falta la clave obligatoria 'settings_file.key'"},
  };
  // The same file is rewritten for each case, so every message must carry the same path.
  for (const auto& c : cases) {
    writeFile(file, c.text);
    // Each text must throw DeploymentError; reaching ADD_FAILURE means it was accepted.
    try {
      DeploymentSettings::load(file);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const DeploymentError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.expected), std::string::npos) << what;
      EXPECT_NE(what.find(file.string()), std::string::npos) << what;
      // One line only: the file name plus the key or line number the case expects.
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  // A missing file also throws rather than falling back to defaults.
  EXPECT_THROW(DeploymentSettings::load(dir.path() / "ausente.ini"), DeploymentError);
}

}  // namespace
}  // namespace orva::config
