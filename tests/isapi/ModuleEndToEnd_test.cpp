// The real module behind orva-host, on a demo module folder.
#include <gtest/gtest.h>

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

  // A file answered once and then repeated by the host keeps its headers, and
  // the folder's checks still apply when the name later leads outside.
  writeFile(dir / "files" / "otro.txt", "otro");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  HttpReply first = c.request("GET", "/files/otro.txt");
  HttpReply again = c.request("GET", "/files/otro.txt?v=1");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(again.body, "otro");
  EXPECT_EQ(again.headers, first.headers);
  fs::remove(dir / "files" / "otro.txt");
  fs::create_symlink(dir / "orva.ini", dir / "files" / "otro.txt");
  r = c.request("GET", "/files/otro.txt");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body.find("settings_file"), std::string::npos);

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

}  // namespace
}  // namespace orva::test
