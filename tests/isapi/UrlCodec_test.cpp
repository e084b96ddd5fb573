/*
 * Checks percent-decoding and form parsing through table cases: a malformed escape clears the ok
 * flag and its bytes pass through unchanged, and a form string yields its pairs in order, skipping
 * empty fields and giving a key without '=' an empty value.
 */
#include "platform/isapi/UrlCodec.h"

#include <gtest/gtest.h>

namespace orva::isapi {
namespace {

TEST(IsapiUrlCodec, DecodesEscapesAndFlagsMalformedOnes) {
  struct Case {
    const char* in;
    bool plus;
    const char* out;
    bool ok;
  } cases[] = {
      {"/api/ping", false, "/api/ping", true},
      {"%2Fa%20b", false, "/a b", true},
      {"a+b", false, "a+b", true},
      {"a+b", true, "a b", true},
      {"Jos%C3%A9", true, "Jos\xC3\xA9", true},
      {"100%", false, "100%", false},
      {"%zz", false, "%zz", false},
      {"%4", false, "%4", false},
  };
  for (const auto& c : cases) {
    // Starts true, so a false after the call can only come from the decoder.
    bool ok = true;
    EXPECT_EQ(percentDecode(c.in, c.plus, &ok), c.out) << c.in;
    EXPECT_EQ(ok, c.ok) << c.in;
  }
}

TEST(IsapiUrlCodec, ParsesFormsInOrderAndRoundTrips) {
  auto pairs = parseUrlEncoded("a=1&&B=dos+tres&c&d=%26%3D");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"B", "dos tres"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"c", ""}));
  EXPECT_EQ(pairs[3].second, "&=");
  std::string raw = "año & co/=?";
  EXPECT_EQ(percentDecode(percentEncode(raw), true), raw);
}

}  // namespace
}  // namespace orva::isapi
