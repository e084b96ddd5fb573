#include "signin/Captcha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/raster/PngProbe.h"

namespace orva::signin {
namespace {

// Hands out a fixed sequence of numbers (0 once it runs out) and records the
// range of every request.
class ScriptedRandom : public CaptchaRandom {
 public:
  explicit ScriptedRandom(std::vector<int> values) : values_(std::move(values)) {}
  int random(int range) override {
    ranges.push_back(range);
    int v = next_ < values_.size() ? values_[next_++] : 0;
    EXPECT_LT(v, range) << "script value out of the asked range";
    return v;
  }
  std::vector<int> ranges;

 private:
  std::vector<int> values_;
  std::size_t next_ = 0;
};

// Positions in the alphabet used by the scripts below.
constexpr int kSlash = 26, kSecondZero = 37, kCapitalA = 38, kQuestion = 64, kInvertedQuestion = 65, kHash = 67;

// Splits a UTF-8 word into characters.
std::vector<std::string> chars(const std::string& word) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < word.size();) {
    auto lead = static_cast<unsigned char>(word[i]);
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    out.push_back(word.substr(i, n));
    i += n;
  }
  return out;
}

TEST(SigninCaptcha, AlphabetIsTheSixtyEightCharacters) {
  const auto& alphabet = captchaAlphabetChars();
  ASSERT_EQ(alphabet.size(), 68u);
  std::map<std::string, int> counts;
  for (const auto& c : alphabet) ++counts[c];
  EXPECT_EQ(counts["0"], 2);
  EXPECT_EQ(counts.count("Q"), 0u);
  EXPECT_EQ(counts["\u00bf"], 1);
  EXPECT_EQ(alphabet[kSlash], "/");
  EXPECT_EQ(alphabet[kSecondZero], "0");
  EXPECT_EQ(alphabet[kCapitalA], "A");
  EXPECT_EQ(alphabet[kInvertedQuestion], "\u00bf");
  EXPECT_EQ(alphabet[kHash], "#");
}

// The first draw picks 5..10 characters; all are drawn, the word keeps six,
// and only the kept ones are painted (angle and three colour draws each).
TEST(SigninCaptcha, WordLengthComesFromTheFirstDraw) {
  for (int first = 0; first < 6; ++first) {
    ScriptedRandom random({first});
    Captcha c = GenerateCaptcha(random);
    int drawn = first + 5;
    int kept = first == 0 ? 5 : 6;
    EXPECT_EQ(chars(c.word).size(), static_cast<std::size_t>(kept)) << "first draw " << first;
    std::vector<int> expected{6};
    expected.insert(expected.end(), drawn, 68);
    expected.insert(expected.end(), 4 * kept, 200);
    EXPECT_EQ(random.ranges, expected) << "first draw " << first;
  }
}

TEST(SigninCaptcha, WordTakesTheDrawnCharacters) {
  ScriptedRandom random({0, kSlash, kSecondZero, kHash, kQuestion, kInvertedQuestion});
  Captcha c = GenerateCaptcha(random);
  EXPECT_EQ(c.word, "/0#?\u00bf");
}

TEST(SigninCaptcha, SameDrawsGiveTheSamePicture) {
  std::vector<int> script{3, 0, 1, 2, 3, 4, 5, 6, 7, 50, 10, 20, 30, 120, 199, 0, 40};
  ScriptedRandom a(script), b(script);
  Captcha first = GenerateCaptcha(a);
  Captcha second = GenerateCaptcha(b);
  EXPECT_EQ(first.word, "abcdef");
  EXPECT_EQ(first.word, second.word);
  EXPECT_EQ(first.png, second.png);
  script[10] = 150;  // another red for the first character
  ScriptedRandom c(script);
  EXPECT_NE(GenerateCaptcha(c).png, first.png);
}

TEST(SigninCaptcha, PictureIs240By80WithCharactersInTheTopBand) {
  // Five characters, each at angle 0.1 degrees in pure blue.
  std::vector<int> script{0, kCapitalA, kCapitalA, kCapitalA, kCapitalA, kCapitalA};
  for (int i = 0; i < 5; ++i)
    for (int v : {0, 0, 0, 199}) script.push_back(v);
  ScriptedRandom random(script);
  auto png = raster::test::decodePng(GenerateCaptcha(random).png);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 240);
  EXPECT_EQ(png.height, 80);
  EXPECT_EQ(png.colorType, 2);
  int blue = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 240; ++x) {
      if (png.at(x, y) == 0xFF0000C7u) ++blue;
      // Cells start at y = 6 and the wave moves them at most 3 rows; five
      // characters end before x = 10 + 25 * 5.
      if (y < 3 || y >= 40 || x < 8 || x >= 10 + 25 * 5) {
        ASSERT_TRUE(png.isWhite(x, y)) << x << "," << y;
      }
    }
  EXPECT_GT(blue, 50);
  // Each character sits in its own slot.
  for (int i = 0; i < 5; ++i) {
    bool ink = false;
    for (int y = 0; y < 40 && !ink; ++y)
      for (int x = 10 + 25 * i; x < 10 + 25 * i + 14 && !ink; ++x) ink = !png.isWhite(x, y);
    EXPECT_TRUE(ink) << "character " << i;
  }
}

TEST(SigninCaptcha, WaveMovesEachColumnBySineOfXOverFour) {
  // x -> round(sin(x / 4) * 3), worked out by hand.
  const std::pair<int, int> shifts[] = {{0, 0}, {2, 1}, {4, 3}, {6, 3}, {10, 2}, {13, 0}, {16, -2}, {19, -3}, {25, 0}};
  raster::RgbImage image(30, 20);
  for (const auto& [x, shift] : shifts) image.setPixel(x, 10, raster::Rgb{0, 0, 0});
  raster::RgbImage waved = WaveDistort(image);
  for (const auto& [x, shift] : shifts) {
    for (int y = 0; y < 20; ++y) {
      bool black = y == 10 + shift;
      EXPECT_EQ(waved.pixel(x, y) == (raster::Rgb{0, 0, 0}), black) << "x=" << x << " y=" << y;
    }
  }
}

TEST(SigninCaptcha, WaveDropsWhatFallsOutAndLeavesEdgesWhite) {
  raster::RgbImage black(30, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) black.setPixel(x, y, raster::Rgb{0, 0, 0});
  raster::RgbImage waved = WaveDistort(black);
  const raster::Rgb ink{0, 0, 0};
  // Column 6 moves down by 3: its top three rows receive nothing.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(waved.pixel(6, y), raster::kWhite) << y;
  EXPECT_EQ(waved.pixel(6, 3), ink);
  EXPECT_EQ(waved.pixel(6, 19), ink);
  // Column 19 moves up by 3: its bottom three rows receive nothing.
  EXPECT_EQ(waved.pixel(19, 16), ink);
  for (int y = 17; y < 20; ++y) EXPECT_EQ(waved.pixel(19, y), raster::kWhite) << y;
  EXPECT_EQ(waved.width(), 30);
  EXPECT_EQ(waved.height(), 20);
}

TEST(SigninCaptcha, AnswerComparesOnlyLettersWithoutCase) {
  struct Case {
    const char* answer;
    const char* word;
    bool matches;
  } cases[] = {
      {"AbC", "abc", true},        {"abc", "ABC", true},   {"xY7%\u00bf", "Xy7%\u00bf", true},
      {"Ab/0#", "aB/0#", true},    {"abc", "abd", false},  {"ab", "abc", false},
      {"abcd", "abc", false},      {"   ", "abc", false},   // blanks are not empty and do not match
      {"abc ", "abc", false},      {"?", "\u00bf", false},  // the inverted mark is its own character
      {"O", "0", false},           {"", "", false},         // no captcha yet: nothing matches
      {"\u00c1", "\u00e1", false},                          // only a-z change case
  };
  for (const auto& c : cases)
    EXPECT_EQ(captchaAnswerMatches(c.answer, c.word), c.matches) << '"' << c.answer << "\" vs \"" << c.word << '"';
}

TEST(SigninCaptcha, SecureSourceStaysInRange) {
  SecureCaptchaRandom random;
  EXPECT_EQ(random.random(1), 0);
  std::vector<int> seen(6);
  for (int i = 0; i < 600; ++i) {
    int v = random.random(6);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 6);
    ++seen[v];
  }
  for (int v = 0; v < 6; ++v) EXPECT_GT(seen[v], 40) << v;  // expected 100 each
}

// Words from the real source: about one in six has five characters, every
// character is from the alphabet, and "0" comes up about twice as often as
// any other character.
TEST(SigninCaptcha, SecureWordsFollowTheDistribution) {
  SecureCaptchaRandom random;
  const auto& alphabet = captchaAlphabetChars();
  constexpr int kWords = 1200;
  int fives = 0;
  std::map<std::string, int> counts;
  for (int i = 0; i < kWords; ++i) {
    auto word = chars(GenerateCaptcha(random).word);
    ASSERT_TRUE(word.size() == 5 || word.size() == 6) << word.size();
    if (word.size() == 5) ++fives;
    for (const auto& c : word) {
      ASSERT_NE(std::find(alphabet.begin(), alphabet.end(), c), alphabet.end()) << c;
      ++counts[c];
    }
  }
  // Binomial(1200, 1/6): mean 200, standard deviation about 13.
  EXPECT_GT(fives, 200 - 65);
  EXPECT_LT(fives, 200 + 65);
  EXPECT_EQ(counts.size(), 67u);  // 68 positions, "0" twice
  int total = 0;
  for (const auto& [c, n] : counts) total += n;
  double perPosition = total / 68.0;  // about 103
  EXPECT_GT(counts["0"], 1.5 * perPosition);
  EXPECT_LT(counts["0"], 2.5 * perPosition);
}

#ifdef WITH_TEST_HOOKS
TEST(SigninCaptcha, TestBuildsExposeTheLastWord) {
  ScriptedRandom random({0, 1, 2, 3, 4, 5});
  Captcha c = GenerateCaptcha(random);
  EXPECT_EQ(captchaWordForTests(), c.word);
  EXPECT_EQ(c.word, "bcdef");
}
#endif

}  // namespace
}  // namespace orva::signin
