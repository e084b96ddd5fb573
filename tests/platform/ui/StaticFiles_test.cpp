/*
 * Checks serveStaticFile, which maps a path relative to a root folder onto a file and fills the
 * response's status, content type and body. The first test builds a tree with one symbolic link
 * leading out of the root and one staying inside, then runs traversal, absolute, backslash,
 * missing, directory, empty and wrong-method paths through it. The second test rewrites, retimes,
 * replaces and removes one file between reads, so any copy kept in memory has to be checked
 * against the file on each request.
 */
#include "platform/ui/StaticFiles.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/TestSupport.h"

namespace orva::ui {
namespace {

using test::TempDir;
using test::writeFile;

TEST(UiStaticFiles, ServesInsideAndRefusesEverythingThatLeavesTheFolder) {
  TempDir dir;
  auto root = dir.path() / "files";
  std::filesystem::create_directories(root / "css");
  writeFile(root / "css" / "app.css", "body{}");
  writeFile(root / "logo.PNG", "\x89PNG");
  writeFile(dir.path() / "secret.txt", "no");
  // escape.txt resolves outside the root while alias.css resolves inside it, so a link is judged
  // by where it lands, not refused for being a link.
  std::filesystem::create_symlink(dir.path() / "secret.txt", root / "escape.txt");
  std::filesystem::create_symlink(root / "css" / "app.css", root / "alias.css");

  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;
  } cases[] = {
      {"GET", "css/app.css", 200, "text/css"},
      {"GET", "logo.PNG", 200, "image/png"},
      {"GET", "alias.css", 200, "text/css"},  // a link that stays inside
      {"HEAD", "css/app.css", 200, "text/css"},
      {"GET", "../secret.txt", 403, nullptr},
      {"GET", "css/../../secret.txt", 403, nullptr},
      {"GET", "/etc/passwd", 403, nullptr},
      {"GET", "escape.txt", 403, nullptr},
      {"GET", "css\\..\\..\\secret.txt", 403, nullptr},
      {"GET", "nada.js", 404, nullptr},
      {"GET", "css", 404, nullptr},
      {"GET", "", 403, nullptr},
      {"POST", "css/app.css", 405, nullptr},
  };
  for (const auto& c : cases) {
    HttpRequest req;
    req.method = c.method;
    HttpResponse res;
    serveStaticFile(root, c.path, req, res);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
    if (c.type) {
      EXPECT_EQ(res.contentType, c.type) << c.path;
    }
    // A refused request must never carry the outside file's text "no" in its body.
    if (c.status != 200) {
      EXPECT_NE(res.body, "no") << c.path;
    }
  }
  // The table checks only statuses and types; this read confirms that a GET returns the file's
  // bytes.
  HttpRequest get;
  get.method = "GET";
  HttpResponse res;
  serveStaticFile(root, "css/app.css", get, res);
  EXPECT_EQ(res.body, "body{}");
}

// Files are kept in memory between requests: a changed, replaced or removed
// file must never be served from the old copy.
TEST(UiStaticFiles, ChangedReplacedAndRemovedFilesAreNeverServedStale) {
  TempDir dir;
  auto root = dir.path() / "files";
  std::filesystem::create_directories(root);
  HttpRequest get;
  get.method = "GET";
  auto body = [&](const char* name) {
    HttpResponse res;
    serveStaticFile(root, name, get, res);
    return res.status == 200 ? res.body : "status " + std::to_string(res.status);
  };
  writeFile(root / "a.txt", "uno");
  EXPECT_EQ(body("a.txt"), "uno");
  EXPECT_EQ(body("a.txt"), "uno");
  writeFile(root / "a.txt", "cuatro");  // rewritten in place, other size
  EXPECT_EQ(body("a.txt"), "cuatro");
  const auto before = std::filesystem::last_write_time(root / "a.txt");
  // "CUATRO" has the same six bytes as "cuatro", so only the write time tells them apart; setting
  // it one second later avoids depending on clock or filesystem resolution.
  writeFile(root / "a.txt", "CUATRO");  // same size, later time (set, not waited for)
  std::filesystem::last_write_time(root / "a.txt", before + std::chrono::seconds(1));
  EXPECT_EQ(body("a.txt"), "CUATRO");
  writeFile(root / "b.txt", "otro");
  std::filesystem::rename(root / "b.txt", root / "a.txt");  // replaced by another file
  EXPECT_EQ(body("a.txt"), "otro");
  std::filesystem::remove(root / "a.txt");
  // The lambda turns any non-200 answer into "status N", so a stale copy would show as the old
  // text instead.
  EXPECT_EQ(body("a.txt"), "status 404");
}

}  // namespace
}  // namespace orva::ui
