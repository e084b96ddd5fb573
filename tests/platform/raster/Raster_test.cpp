/*
 * Tests for RgbImage and Canvas: pixel storage, bounds checks, copying, PNG round trips, and
 * drawing single characters with a TrueType font at a chosen cell size, angle and colour. Each
 * drawing test renders into a fresh white image and then measures where the non-white pixels
 * landed, using inkBox or hasPixel, which scan every pixel. The character tests load a bold
 * monospace font from a fixed system path, and MissingFontFails shows that an absent font file
 * throws RasterError.
 */
#include "platform/raster/Raster.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "platform/raster/PngProbe.h"

namespace orva::raster {
namespace {

constexpr const char* kBoldMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

// Bounding box of the pixels that are not white.
struct Box {
  // Starting with left above right keeps empty() true until a pixel is seen. Width and height are
  // inclusive, so one ink pixel at x=3 gives a width of 3-3+1=1.
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  bool empty() const { return left > right; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// Scans rows top to bottom and grows the box to cover every pixel that differs from kWhite. An
// all-white image returns an empty box.
Box inkBox(const RgbImage& image) {
  Box b;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != kWhite) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

bool hasPixel(const RgbImage& image, Rgb color) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == color) return true;
  return false;
}

// Every test character uses the bold font file and sets bold, so tests vary only the cell size,
// the angle and the colour.
CharStyle style(int cellHeight, int averageWidth, double angle, Rgb color) {
  CharStyle s;
  s.fontFile = kBoldMono;
  s.cellHeight = cellHeight;
  s.averageWidth = averageWidth;
  s.bold = true;
  s.angleDegrees = angle;
  s.color = color;
  return s;
}

TEST(RasterImage, StartsWhiteAndKeepsPixelsThroughPng) {
  RgbImage image(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(image.pixel(x, y), kWhite) << x << "," << y;
  image.setPixel(4, 2, Rgb{1, 2, 3});
  image.setPixel(0, 0, Rgb{250, 128, 0});
  EXPECT_EQ(image.pixel(4, 2), (Rgb{1, 2, 3}));

  auto png = test::decodePng(image.encodePng());
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 5);
  EXPECT_EQ(png.height, 3);
  EXPECT_EQ(png.colorType, 2);  // RGB without alpha
  // at packs a decoded pixel as 0xAARRGGBB with opaque alpha, so Rgb{1,2,3} reads 0xFF010203 and
  // Rgb{250,128,0} reads 0xFFFA8000.
  EXPECT_EQ(png.at(4, 2), 0xFF010203u);
  EXPECT_EQ(png.at(0, 0), 0xFFFA8000u);
  EXPECT_TRUE(png.isWhite(1, 1));
}

TEST(RasterImage, RejectsBadSizesAndCoordinates) {
  EXPECT_THROW(RgbImage(0, 4), RasterError);
  EXPECT_THROW(RgbImage(4, -1), RasterError);
  RgbImage image(4, 4);
  EXPECT_THROW(image.pixel(-1, 0), std::out_of_range);
  EXPECT_THROW(image.pixel(4, 0), std::out_of_range);
  EXPECT_THROW(image.setPixel(0, 4, kWhite), std::out_of_range);
}

TEST(RasterImage, CopiesAreIndependent) {
  RgbImage a(3, 3);
  a.setPixel(1, 1, Rgb{9, 9, 9});
  RgbImage b = a;
  b.setPixel(1, 1, Rgb{7, 7, 7});
  b.setPixel(0, 0, Rgb{7, 7, 7});
  EXPECT_EQ(a.pixel(1, 1), (Rgb{9, 9, 9}));
  EXPECT_EQ(a.pixel(0, 0), kWhite);
  a = b;
  EXPECT_EQ(a.pixel(0, 0), (Rgb{7, 7, 7}));
}

TEST(RasterImage, UprightCharacterStaysInItsCellInItsColour) {
  RgbImage image(80, 60);
  const Rgb red{190, 10, 20};
  image.drawChar(20, 10, "M", style(26, 13, 0, red));
  Box box = inkBox(image);
  ASSERT_FALSE(box.empty());
  EXPECT_GE(box.left, 20);
  EXPECT_LE(box.right, 20 + 13);
  EXPECT_GE(box.top, 10);
  EXPECT_LE(box.bottom, 10 + 26);
  // A bold stem covers whole pixels: the exact colour is present.
  EXPECT_TRUE(hasPixel(image, red));
}

// The angle turns the cell counter-clockwise about its top-left corner: at
// 90 degrees the cell that ran right and down now runs up and right.
TEST(RasterImage, AngleTurnsCounterClockwiseAboutTopLeft) {
  struct Case {
    double angle;
    // Expected ink bounds of a 13-wide, 26-tall cell anchored at (30,30). At 90 degrees x runs
    // 30..56 and y runs 17..30; at 180 degrees both extents lie left of and above the anchor.
    int minX, maxX, minY, maxY;
  } cases[] = {
      {0, 30, 30 + 13, 30, 30 + 26},
      {90, 30, 30 + 26, 30 - 13, 30},
      {180, 30 - 13, 30, 30 - 26, 30},
  };
  for (const auto& c : cases) {
    RgbImage image(80, 80);
    image.drawChar(30, 30, "W", style(26, 13, c.angle, Rgb{0, 0, 0}));
    Box box = inkBox(image);
    ASSERT_FALSE(box.empty()) << c.angle;
    EXPECT_GE(box.left, c.minX - 1) << c.angle;
    EXPECT_LE(box.right, c.maxX + 1) << c.angle;
    EXPECT_GE(box.top, c.minY - 1) << c.angle;
    EXPECT_LE(box.bottom, c.maxY + 1) << c.angle;
  }
}

TEST(RasterImage, CharacterCellIsOpaqueWhite) {
  RgbImage image(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) image.setPixel(x, y, Rgb{0, 0, 0});
  // A space draws no ink, so any white here comes from the cell background, which spans x 10..22
  // and y 5..30 (10+13 and 5+26, exclusive).
  image.drawChar(10, 5, " ", style(26, 13, 0, Rgb{0, 0, 0}));
  EXPECT_EQ(image.pixel(12, 8), kWhite);           // inside the cell
  EXPECT_EQ(image.pixel(21, 29), kWhite);          // inside, near the far corner
  EXPECT_EQ(image.pixel(9, 8), (Rgb{0, 0, 0}));    // left of the cell
  EXPECT_EQ(image.pixel(30, 8), (Rgb{0, 0, 0}));   // right of it
  EXPECT_EQ(image.pixel(12, 33), (Rgb{0, 0, 0}));  // below it
}

TEST(RasterImage, CellHeightAndAverageWidthScaleTheGlyph) {
  auto measure = [](int height, int width) {
    RgbImage image(120, 120);
    image.drawChar(5, 5, "H", style(height, width, 0, Rgb{0, 0, 0}));
    return inkBox(image);
  };
  Box base = measure(26, 13);
  Box tall = measure(52, 13);
  Box wide = measure(26, 26);
  // Doubling the cell height should roughly double only the glyph's height, and doubling the
  // average width should roughly double only its width. Each ratio is allowed 10 to 25 percent of
  // slack.
  EXPECT_NEAR(static_cast<double>(tall.height()) / base.height(), 2.0, 0.2);
  EXPECT_NEAR(static_cast<double>(tall.width()) / base.width(), 1.0, 0.2);
  EXPECT_NEAR(static_cast<double>(wide.width()) / base.width(), 2.0, 0.25);
  EXPECT_NEAR(static_cast<double>(wide.height()) / base.height(), 1.0, 0.1);
}

TEST(RasterImage, DrawsMultiByteCharacters) {
  RgbImage image(40, 40);
  // The escape is two UTF-8 bytes, so drawChar must treat a multi-byte string as one character.
  image.drawChar(5, 5, "\u00bf", style(26, 13, 0, Rgb{0, 0, 0}));  // inverted question mark
  EXPECT_FALSE(inkBox(image).empty());
}

TEST(RasterImage, MissingFontFails) {
  RgbImage image(20, 20);
  CharStyle s = style(26, 13, 0, Rgb{0, 0, 0});
  s.fontFile = "/nonexistent/font.ttf";
  EXPECT_THROW(image.drawChar(0, 0, "a", s), RasterError);
}

TEST(RasterCanvas, TransparentUntilPainted) {
  Canvas canvas(10, 8);
  canvas.setColor(Color::hex(0x1F4E79));
  canvas.rect(2, 2, 4, 3);
  canvas.fill();
  auto png = test::decodePng(canvas.encodePng());
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 10);
  EXPECT_EQ(png.height, 8);
  // PNG colour type 6 carries alpha. rect(2,2,4,3) covers x 2..5 and y 2..4, so (0,0) and (7,6)
  // stay transparent.
  EXPECT_EQ(png.colorType, 6);  // RGBA
  EXPECT_EQ(png.at(3, 3), 0xFF1F4E79u);
  EXPECT_EQ(png.alpha(0, 0), 0);
  EXPECT_EQ(png.alpha(7, 6), 0);
}

}  // namespace
}  // namespace orva::raster
