// A vector drawing surface with transparency, for the pictures the system
// draws itself (tool bar icons, button glyphs, decorations).
//
// Canvas keeps a current path, a current paint (a colour or a linear
// gradient) and a line width, in the manner of a PostScript page: build a path
// with moveTo/lineTo/arc/rect..., then fill() or stroke() it, which clears the
// path. Coordinates are pixels from the top-left corner; a new canvas is fully
// transparent. save()/restore() keep and bring back the paint, the line width
// and the transformation. One thread at a time may use a canvas.
#pragma once

#include <memory>
#include <string>

namespace orva::raster {

// A colour with alpha, components 0..1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
  // From 0xRRGGBB and an alpha 0..1.
  static Color hex(unsigned rgb, double alpha = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
  }
};

class Canvas {
 public:
  // A transparent canvas; width and height must be positive (RasterError).
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  void save();
  void restore();
  void translate(double dx, double dy);
  void rotate(double degreesClockwise);
  void scale(double sx, double sy);

  void setColor(const Color& color);
  // A linear gradient from (x0, y0) in `from` to (x1, y1) in `to`.
  void setLinearGradient(double x0, double y0, const Color& from, double x1, double y1, const Color& to);
  void setLineWidth(double width);
  void setRoundCaps(bool round);  // round line caps and joins (default: butt caps, miter joins)

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void closePath();
  void rect(double x, double y, double w, double h);
  void roundedRect(double x, double y, double w, double h, double radius);
  // Arc of a circle around (cx, cy), clockwise on the screen from angle a0 to
  // a1 in degrees (0 points right, 90 points down).
  void arc(double cx, double cy, double radius, double a0Degrees, double a1Degrees);
  // Same, counter-clockwise on the screen.
  void arcNegative(double cx, double cy, double radius, double a0Degrees, double a1Degrees);
  void circle(double cx, double cy, double radius);

  // Fills or strokes the current path with the current paint; clears the path
  // unless the Preserve variant is used.
  void fill();
  void fillPreserve();
  void stroke();
  void strokePreserve();

  // The picture as PNG file bytes (8-bit RGBA).
  std::string encodePng() const;

 private:
  struct Impl;
  int width_;
  int height_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::raster
