// An RGB raster image held in memory, with text drawing and PNG encoding.
//
// RgbImage is the picture that generated images (the sign-in captcha) are
// painted on: every pixel is opaque, a new image is white. Characters are drawn
// one at a time from a TrueType font file, at a pixel size, a weight and an
// angle, antialiased, on an opaque white character cell. The image owns its
// pixels; copy and move it like a value. One thread at a time may use an image;
// distinct images are independent.
//
// Failures (a font file that cannot be read, an allocation or encoding error
// of the drawing library) throw RasterError.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orva::raster {

class RasterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kWhite{255, 255, 255};

// How one character is drawn by RgbImage::drawChar.
struct CharStyle {
  std::string fontFile;     // path of a TrueType/OpenType font file
  int cellHeight = 16;      // ascent + descent of the font, in pixels
  int averageWidth = 0;     // advance of an average character in pixels; 0 keeps the font's proportions
  bool bold = false;        // emboldened when the font file is not bold itself
  double angleDegrees = 0;  // counter-clockwise rotation about the cell's top-left corner
  Rgb color;                // colour of the glyph
};

class RgbImage {
 public:
  // A white image; width and height must be positive (RasterError otherwise).
  RgbImage(int width, int height);
  ~RgbImage();
  RgbImage(const RgbImage& other);
  RgbImage& operator=(const RgbImage& other);
  RgbImage(RgbImage&&) noexcept;
  RgbImage& operator=(RgbImage&&) noexcept;

  int width() const { return width_; }
  int height() const { return height_; }

  // The pixel at (x, y); (0, 0) is the top-left corner. Coordinates outside the
  // image throw std::out_of_range.
  Rgb pixel(int x, int y) const;
  void setPixel(int x, int y, Rgb color);

  // Draws the first character of `utf8` with its cell's top-left corner at
  // (x, y): the cell (one advance wide, cellHeight high) is painted white, then
  // the glyph in style.color, both turned by style.angleDegrees about (x, y).
  // Whatever falls outside the image is clipped. Throws RasterError when the
  // font file cannot be loaded.
  void drawChar(int x, int y, std::string_view utf8, const CharStyle& style);

  // The image as PNG file bytes (8-bit RGB).
  std::string encodePng() const;

 private:
  struct Surface;
  int width_;
  int height_;
  std::unique_ptr<Surface> surface_;
};

}  // namespace orva::raster
