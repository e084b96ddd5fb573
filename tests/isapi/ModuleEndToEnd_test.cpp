// The real module behind orva-host, on a demo module folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

TEST(IsapiModuleEndToEnd, DemoFolderServesStaticFilesApiHookAndConvertsSettings) {
  TempDir tmp;
  fs::path dir = tmp.path() / "modulo";
  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  EXPECT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 1) << out;
  EXPECT_NE(out.find("no se sobrescribe"), std::string::npos) << out;
  ASSERT_TRUE(fs::exists(dir / "orva.cfg"));
  writeFile(dir / "files" / "hola.txt", "hola");

  HostProcess host(dir);
  HttpClient c(host.port());
  HttpReply r = c.request("GET", "/files/hola.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hola");
  EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
  // The first request created the server module, which converted the settings.
  EXPECT_FALSE(fs::exists(dir / "orva.cfg"));
  EXPECT_TRUE(fs::exists(dir / "orva.enc"));

  EXPECT_EQ(c.request("GET", "/files/%2E%2E/orva.ini").status, 403);
  EXPECT_EQ(c.request("GET", "/files/../orva.ini").status, 403);

  r = c.request("OPTIONS", "/api/lo-que-sea");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
  EXPECT_EQ(r.headers["access-control-allow-methods"], "GET, POST, OPTIONS");
  EXPECT_EQ(r.headers["access-control-allow-headers"], "Content-Type, X-API-Key");
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");

  r = c.request("GET", "/files/api/x");  // the hook sees "/api/" first
  EXPECT_EQ(r.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(host.stop(), 0);
}

// kill -9 in the middle of --init-demo leaves no folder under the final name
// (the host would serve it half-built), and the next run builds it.
TEST(IsapiModuleEndToEnd, InterruptedDemoCreationLeavesNothingUnderTheFinalName) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "modulo";
  const fs::path staging = tmp.path() / ".modulo.creando";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(ORVA_HOST_BIN, ORVA_HOST_BIN, "--init-demo", dir.c_str(), "--scale", "400", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the databases are being written, then kill.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(staging / "db" / "ORVAP_main.db") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the creation ended before it could be interrupted";
  EXPECT_FALSE(fs::exists(dir));

  std::string out;
  ASSERT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  EXPECT_TRUE(fs::exists(dir / "DEMO-ACCESS.txt"));
  EXPECT_FALSE(fs::exists(staging));
}

}  // namespace
}  // namespace orva::test
