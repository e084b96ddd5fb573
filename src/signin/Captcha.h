// The sign-in captcha: a random word of 5 or 6 characters drawn as a 240 x 80
// picture of rotated, coloured characters with a vertical wave.
//
// The login form calls GenerateCaptcha when it is shown and when the user asks
// for a new picture, keeps the word and compares the user's answer with
// captchaAnswerMatches. Random numbers come from a CaptchaRandom: in the
// running system a SecureCaptchaRandom (the operating system's cryptographic
// generator through OpenSSL, never a clock seed, so that the word cannot be
// guessed from the time of the request); tests inject their own sequence.
//
// The functions keep no state of their own and may run on any thread; a
// CaptchaRandom is used by one thread at a time. Drawing throws
// raster::RasterError when the font cannot be loaded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/raster/RgbImage.h"

namespace orva::signin {

// Source of uniformly distributed integers.
class CaptchaRandom {
 public:
  virtual ~CaptchaRandom() = default;
  // A number in 0 .. range - 1, every value equally likely; range >= 1.
  virtual int random(int range) = 0;
};

// Draws from OpenSSL's cryptographically secure generator (seeded by the
// operating system), without modulo bias. Throws std::runtime_error when the
// generator fails.
class SecureCaptchaRandom : public CaptchaRandom {
 public:
  int random(int range) override;
};

// Picture size and drawing constants of the captcha.
inline constexpr int kCaptchaWidth = 240;
inline constexpr int kCaptchaHeight = 80;
inline constexpr int kCaptchaMaxLength = 6;
// The font that stands in for the bold monospace face of the captcha (Debian
// package fonts-dejavu-core).
inline constexpr const char* kCaptchaFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

// The 68 characters a word is drawn from, in UTF-8; '0' occurs twice, the
// capital Q is absent, and "¿" takes two bytes.
inline constexpr std::string_view kCaptchaAlphabet =
    "abcdefghijklmnopqrstuvwxyz/01234567890ABCDEFGHIJKLMNOPRSTUVWXYZ%?\u00bf&#";

// The alphabet split into its characters (each a UTF-8 string).
const std::vector<std::string>& captchaAlphabetChars();

// A new captcha: the word (UTF-8) and its picture as PNG bytes.
struct Captcha {
  std::string word;
  std::string png;
};

// Builds a word of Random(6) + 5 characters cut to 6, draws it, waves it and
// encodes the picture. Under WITH_TEST_HOOKS it also records the word for
// captchaWordForTests().
Captcha GenerateCaptcha(CaptchaRandom& random);

// `length` characters, each drawn uniformly from the alphabet (UTF-8).
std::string RandomCaptchaWord(int length, CaptchaRandom& random);

// Draws the character `ch` (one alphabet character) as the word's character at
// 0-based `position`: angle Random(200) + 1 tenths of a degree, then red, green
// and blue each Random(200); top-left at (10 + 25 * position, 6).
void DrawCaptchaChar(raster::RgbImage& image, std::string_view ch, int position, CaptchaRandom& random);

// A white image of the same size where each pixel (x, y) of `image` lands on
// (x, y + round(sin(x / 4) * 3)); pixels that fall outside are dropped.
raster::RgbImage WaveDistort(const raster::RgbImage& image);

// True when `answer` equals `word` with the letters a-z compared without case;
// every other character (digits, "¿", %, ?, &, #, /, blanks) must match
// exactly. An empty word (no captcha shown yet) matches nothing.
bool captchaAnswerMatches(std::string_view answer, std::string_view word);

#ifdef WITH_TEST_HOOKS
// Test builds only: the word of the most recent GenerateCaptcha in this
// process (empty before the first). Absent from shipped builds.
std::string captchaWordForTests();
#endif

}  // namespace orva::signin
