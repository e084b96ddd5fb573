// Limits on the JSON bodies of UI requests, and who sent a request.
#include "platform/ui/RequestBody.h"

#include <gtest/gtest.h>

#include "platform/ui/ClientAddress.h"

namespace orva::ui {
namespace {

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(UiRequestBody, NestingAndSizeAreBoundedBeforeParsing) {
  struct Case {
    std::string body;
    bool accepted;
  } cases[] = {
      {R"({"id":"c1","event":"click","params":{},"values":{"c2":"texto"}})", true},
      {"{\"a\":" + nested(kMaxUiBodyDepth - 1) + "}", true},
      {"{\"a\":" + nested(kMaxUiBodyDepth) + "}", false},
      {"{\"a\":" + nested(200000) + "}", false},
      // Brackets inside strings, escaped quotes included, are text.
      {"{\"a\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}", true},
      {"{\"a\":\"x\\\\\",\"b\":" + nested(kMaxUiBodyDepth) + "}", false},
      {"{\"a\":\"" + std::string(kMaxUiBodyBytes, 'x') + "\"}", false},
      {R"({"a":)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    EXPECT_EQ(parseUiBody(c.body).has_value(), c.accepted);
  }
}

TEST(UiClientAddress, ForwardedHeadersAreBelievedFromTrustedProxiesOnly) {
  const std::vector<std::string> proxies = {"10.0.0.1", "10.0.0.2"};
  struct Case {
    const char* peer;
    const char* forwardedFor;  // nullptr: no header
    const char* proto;         // nullptr: no header
    const char* client;
    bool https;
  } cases[] = {
      {"203.0.113.9", nullptr, nullptr, "203.0.113.9", false},
      {"::ffff:203.0.113.9", nullptr, nullptr, "203.0.113.9", false},
      // Anyone else's headers are the sender's own claim.
      {"203.0.113.9", "198.51.100.1", "https", "203.0.113.9", false},
      {"10.0.0.1", "198.51.100.1", "https", "198.51.100.1", true},
      {"10.0.0.1", "198.51.100.1", "HTTPS", "198.51.100.1", true},
      {"10.0.0.1", "198.51.100.1", "http", "198.51.100.1", false},
      {"10.0.0.1", nullptr, "http, https", "10.0.0.1", true},
      // What the browser wrote before the proxy's own entry is not believed;
      // a chain of trusted proxies is walked back.
      {"10.0.0.1", "1.2.3.4, 198.51.100.1", nullptr, "198.51.100.1", false},
      {"10.0.0.2", "1.2.3.4, 198.51.100.1, 10.0.0.1", nullptr, "198.51.100.1", false},
      {"10.0.0.1", " [2001:db8::5] ", nullptr, "2001:db8::5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " / " + (c.forwardedFor ? c.forwardedFor : "-"));
    HttpRequest r;
    r.remoteAddress = c.peer;
    if (c.forwardedFor) r.headers.push_back({"X-Forwarded-For", c.forwardedFor});
    if (c.proto) r.headers.push_back({"x-forwarded-proto", c.proto});
    EXPECT_EQ(clientAddress(r, proxies), c.client);
    EXPECT_EQ(cameThroughHttps(r, proxies), c.https);
    EXPECT_EQ(clientAddress(r, {}), normalizeAddress(c.peer));
    EXPECT_FALSE(cameThroughHttps(r, {}));
  }
}

}  // namespace
}  // namespace orva::ui
