// Which requests the API takes, without a database: the path rule and the
// headers every API answer carries.
#include <gtest/gtest.h>

#include "api/TAPIHandler.h"

namespace orva::api {
namespace {

TEST(ApiRouting, HandlesExactlyPathsContainingApiSlash) {
  struct Case {
    const char* path;
    bool handled;
  } cases[] = {
      {"/API/Ping", true}, {"/api/ping", true},     {"/files/api/x", true}, {"/api", false},
      {"/", false},        {"/files/a.png", false}, {"/apix/ping", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ui::HttpRequest req;
    req.method = "GET";
    req.path = c.path;
    ui::HttpResponse res;
    bool handled = false;
    TAPIHandler::HandleRequest(req, res, handled);
    EXPECT_EQ(handled, c.handled);
    if (handled) {
      EXPECT_EQ(res.contentType, "application/json; charset=utf-8");
      ASSERT_EQ(res.headers.size(), 3u);
      EXPECT_EQ(res.headers[0], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
    } else {
      EXPECT_TRUE(res.headers.empty());  // untouched
    }
  }
}

}  // namespace
}  // namespace orva::api
