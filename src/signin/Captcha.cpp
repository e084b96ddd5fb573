/*
 * Generates sign-in captchas. It picks a word from the UTF-8 alphabet using an injected random
 * source, draws each character rotated and coloured at a fixed horizontal step, shifts every
 * column vertically along a sine curve, and encodes the result as PNG. Text is walked by UTF-8
 * lead byte, so a multi-byte character counts as one. Test builds also keep the last word, guarded
 * by a mutex.
 */
#include "signin/Captcha.h"

#include <openssl/rand.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "platform/base/Text.h"

#ifdef WITH_TEST_HOOKS
#include <mutex>
#endif

namespace orva::signin {

namespace {

// With kFirstX 10 and kStepX 25, the sixth character (position 5) starts at x = 135.
constexpr int kCellHeight = 26;
constexpr int kAverageWidth = 13;
constexpr int kFirstX = 10;
constexpr int kStepX = 25;
constexpr int kTop = 6;

#ifdef WITH_TEST_HOOKS
std::mutex lastWordMutex;
std::string lastWord;
#endif

// Byte length of a UTF-8 sequence, read from its lead byte. A continuation byte or an invalid lead
// counts as one byte, so a walk always moves forward.
std::size_t utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

// The first `count` characters of a UTF-8 text.
std::string firstChars(std::string_view text, int count) {
  std::size_t pos = 0;
  // Advances by whole sequences; the min guards against a final sequence that would run past the
  // end.
  for (int i = 0; i < count && pos < text.size(); ++i) pos += utf8Length(static_cast<unsigned char>(text[pos]));
  return std::string(text.substr(0, std::min(pos, text.size())));
}

}  // namespace

int SecureCaptchaRandom::random(int range) {
  // A range of 0 or 1 allows only one answer, so no bytes are drawn.
  if (range <= 1) return 0;
  // Rejection sampling: values at or above the largest multiple of `range`
  // are drawn again, so that every result is equally likely.
  const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() -
                              (std::numeric_limits<std::uint32_t>::max() % static_cast<std::uint32_t>(range));
  for (;;) {
    std::uint32_t v = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1)
      throw std::runtime_error("generador aleatorio no disponible");
    if (v < limit) return static_cast<int>(v % static_cast<std::uint32_t>(range));
  }
}

const std::vector<std::string>& captchaAlphabetChars() {
  // The alphabet is split on the first call only, into one string per character.
  static const std::vector<std::string> chars = [] {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < kCaptchaAlphabet.size()) {
      std::size_t n = utf8Length(static_cast<unsigned char>(kCaptchaAlphabet[pos]));
      out.emplace_back(kCaptchaAlphabet.substr(pos, n));
      pos += n;
    }
    return out;
  }();
  return chars;
}

std::string RandomCaptchaWord(int length, CaptchaRandom& random) {
  const auto& chars = captchaAlphabetChars();
  std::string word;
  for (int i = 0; i < length; ++i)
    word += chars[static_cast<std::size_t>(random.random(static_cast<int>(chars.size())))];
  return word;
}

void DrawCaptchaChar(raster::RgbImage& image, std::string_view ch, int position, CaptchaRandom& random) {
  raster::CharStyle style;
  style.fontFile = kCaptchaFontFile;
  style.cellHeight = kCellHeight;
  style.averageWidth = kAverageWidth;
  style.bold = true;
  // Angles run from 0.1 to 20.0 degrees, and each colour channel runs from 0 to 199.
  style.angleDegrees = (random.random(200) + 1) / 10.0;
  style.color.r = static_cast<std::uint8_t>(random.random(200));
  style.color.g = static_cast<std::uint8_t>(random.random(200));
  style.color.b = static_cast<std::uint8_t>(random.random(200));
  image.drawChar(kFirstX + kStepX * position, kTop, ch, style);
}

raster::RgbImage WaveDistort(const raster::RgbImage& image) {
  raster::RgbImage out(image.width(), image.height());
  for (int x = 0; x < image.width(); ++x) {
    // std::lround rounds halves away from zero; sin(x/4)*3 never lands on an
    // exact half for integer x, so the choice of rounding rule is moot.
    int shift = static_cast<int>(std::lround(std::sin(x / 4.0) * 3.0));
    for (int y = 0; y < image.height(); ++y) {
      int target = y + shift;
      if (target >= 0 && target < image.height()) out.setPixel(x, target, image.pixel(x, y));
    }
  }
  return out;
}

Captcha GenerateCaptcha(CaptchaRandom& random) {
  raster::RgbImage image(kCaptchaWidth, kCaptchaHeight);
  Captcha captcha;
  // The word is drawn at Random(6) + 5 characters (5..10) and cut to 6, so it
  // has 5 characters one time in six.
  captcha.word = firstChars(RandomCaptchaWord(random.random(6) + 5, random), kCaptchaMaxLength);
  int position = 0;
  // position counts characters and pos counts bytes, so a two-byte character still advances the
  // next one by a single step.
  for (std::size_t pos = 0; pos < captcha.word.size(); ++position) {
    std::size_t n = utf8Length(static_cast<unsigned char>(captcha.word[pos]));
    DrawCaptchaChar(image, std::string_view(captcha.word).substr(pos, n), position, random);
    pos += n;
  }
  captcha.png = WaveDistort(image).encodePng();
#ifdef WITH_TEST_HOOKS
  {
    std::lock_guard lock(lastWordMutex);
    lastWord = captcha.word;
  }
#endif
  return captcha;
}

bool captchaAnswerMatches(std::string_view answer, std::string_view word) {
  // Lengths are compared in bytes. Only the single bytes a-z differ by case; every other byte must
  // match exactly.
  if (word.empty() || answer.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (text::upper(answer[i]) != text::upper(word[i])) return false;
  return true;
}

#ifdef WITH_TEST_HOOKS
std::string captchaWordForTests() {
  std::lock_guard lock(lastWordMutex);
  return lastWord;
}
#endif

}  // namespace orva::signin
