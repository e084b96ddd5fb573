/*
 * Checks the text helpers by table cases: percent decoding and form parsing, UTF-8 decoding that
 * turns each bad byte into a code point of its own value, Latin-1 case folding that keeps byte
 * lengths, Spanish-aware ordering, trimming by a chosen blank set, and replacement that does not
 * rescan.
 */
#include "platform/base/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace orva::text {
namespace {

TEST(BaseText, UrlDecodesEscapesAndFlagsMalformedOnes) {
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
    bool ok = true;
    EXPECT_EQ(percentDecode(c.in, c.plus, &ok), c.out) << c.in;
    EXPECT_EQ(ok, c.ok) << c.in;
  }
}

TEST(BaseText, UrlParsesFormsInOrderAndRoundTrips) {
  auto pairs = parseUrlEncoded("a=1&&B=dos+tres&c&d=%26%3D");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"B", "dos tres"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"c", ""}));
  EXPECT_EQ(pairs[3].second, "&=");
  std::string raw = "año & co/=?";
  EXPECT_EQ(percentDecode(percentEncode(raw), true), raw);
}

TEST(BaseText, DecodesUtf8AndStepsOverMalformedBytes) {
  struct Case {
    std::string in;
    std::vector<char32_t> codePoints;
  } cases[] = {
      {"añ€😀", {U'a', 0xF1, 0x20AC, 0x1F600}},
      {"\xC3", {0xC3}},                      // truncated two-byte sequence at the end
      {"\xE2\x82x", {0xE2, 0x82, U'x'}},     // continuation missing
      {"\xFF\x80", {0xFF, 0x80}},            // no lead byte
      {"\xC0\xAF", {0xC0, 0xAF}},            // overlong "/"
      {"\xED\xA0\x80", {0xED, 0xA0, 0x80}},  // a surrogate is no character
  };
  for (const auto& c : cases) {
    std::vector<char32_t> got;
    // nextCodePoint advances i itself and must move at least one byte per call, or this loop never
    // ends; a malformed byte such as 0xFF yields its own value and decoding resumes at the next
    // byte.
    for (std::size_t i = 0; i < c.in.size();) got.push_back(nextCodePoint(c.in, i));
    EXPECT_EQ(got, c.codePoints) << c.in;
  }
  EXPECT_TRUE(isValidUtf8("añ€😀"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
  EXPECT_FALSE(isValidUtf8("a\xC3"));
  // utf8Length counts code points, not bytes: ñandú is 7 bytes but 5 characters; utf8Prefix counts
  // the same way and stops at the text's end when asked for more.
  EXPECT_EQ(utf8Length("ñandú"), 5u);
  EXPECT_EQ(utf8Prefix("ñandú", 2), "ña");
  EXPECT_EQ(utf8Prefix("ñandú", 9), "ñandú");
  // In Windows-1252 byte 0x80 is the euro sign, unlike Latin-1; 0xF1 is ñ in both.
  EXPECT_EQ(windows1252ToUtf8("\x80\xF1"), "€ñ");
  // Read low byte first, the four bytes are the surrogate pair D83D DE00, which joins into
  // U+1F600.
  EXPECT_EQ(utf16ToUtf8(std::string("\x3D\xD8\x00\xDE", 4), false), "😀");
}

TEST(BaseText, FoldsCaseAndOrdersSpanishText) {
  EXPECT_TRUE(iequals("Content-Type", "content-TYPE"));
  EXPECT_FALSE(iequals("abc", "abd"));
  EXPECT_EQ(toUpper("orva_host"), "ORVA_HOST");
  // Accented letters sort right after their plain letter, ñ after every n.
  const char* ordered[] = {"Nube", "nudo", "Ñandú", "Oso", "ostra", "Óseo"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(compareNoCase(ordered[i], ordered[i + 1]), 0) << ordered[i] << " < " << ordered[i + 1];
  // Case is ignored for accented capitals too: Á and á compare equal.
  EXPECT_EQ(compareNoCase("ÁRBOL", "árbol"), 0);
}

TEST(BaseText, FoldsLatin1CapitalsKeepingBytePositions) {
  struct Case {
    std::string in, folded;
  } cases[] = {
      {"ÁRBOL Ñandú", "árbol ñandú"},
      {"ÀÉÎÕÜÝÞ", "àéîõüýþ"},
      {"×÷ß", "×÷ß"},    // the sign × has no small form; ß and ÷ are no capitals
      {"Œ€ŸĀ", "Œ€ŸĀ"},  // outside Latin-1: left as they are
      {std::string(1, '\xC3') + "A\xC3", std::string(1, '\xC3') + "a\xC3"},  // a lead byte alone stays; A folds
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(foldLatin1Case(c.in), c.folded);
    // Folding never changes the byte count: each Latin-1 capital and its small letter both take
    // two UTF-8 bytes, and every other byte is kept.
    EXPECT_EQ(foldLatin1Case(c.in).size(), c.in.size());
  }
  EXPECT_EQ(foldLatin1(U'Ñ'), U'ñ');
  EXPECT_EQ(foldLatin1(U'×'), U'×');
  EXPECT_EQ(foldLatin1(U'Z'), U'z');
  EXPECT_EQ(foldLatin1(U'@'), U'@');
}

TEST(BaseText, TrimsTheGivenBlanksFromBothEnds) {
  struct Case {
    std::string in;
    std::string_view blanks;
    std::string out;
  } cases[] = {
      {" \t\r\n a b \v\f", kAsciiBlanks, "a b"},
      {"   ", kAsciiBlanks, ""},
      {"", kAsciiBlanks, ""},
      {"x", kAsciiBlanks, "x"},
      {"\t chunked \r", kSpaceOrTab, "chunked \r"},  // HTTP blanks only
      {std::string("\0\x01 SELECT 1\x1F\x7F", 13), kSpaceOrControl, "SELECT 1\x1F\x7F"},
      {std::string("\0\x1F ", 3), kSpaceOrControl, ""},
      {"\xC3\xB1 \x01", kSpaceOrControl, "\xC3\xB1"},  // bytes from 0x80 on are not control characters
      {"  ABC  ", " ", "ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in, c.blanks), c.out);
    // Cases using kSpaceOrControl also check that trimSpaceOrControl gives the same result as the
    // general trim with that set.
    if (c.blanks == kSpaceOrControl) {
      EXPECT_EQ(trimSpaceOrControl(c.in), c.out);
    }
  }
  EXPECT_EQ(trim(" \n x \n"), "x");  // the ASCII blanks unless told otherwise
  EXPECT_EQ(trimRight("  a  "), "  a");
}

TEST(BaseText, ReplacesEveryOccurrenceWithoutRescanning) {
  EXPECT_EQ(replaceAll("@DB.a, @DB.b", "@DB", "[@DB_X]"), "[@DB_X].a, [@DB_X].b");
  // Replacing a with aa yields six a's after one pass, because inserted text is never searched
  // again; an empty pattern leaves the text as it is.
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(doubleToText(0.1), "0.1");
}

}  // namespace
}  // namespace orva::text
