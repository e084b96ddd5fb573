/*
 * Implements Canvas as a thin layer over one cairo ARGB32 image surface and its drawing context,
 * both held in Impl. Each method forwards to the matching cairo call on that context, turning
 * degree angles into radians. cairo keeps the path, the source and the transformation. Drawing
 * calls are not checked one by one: cairo records any error in the context, and encodePng checks
 * that status before writing the PNG.
 */
#include "platform/raster/Canvas.h"

#include <cairo.h>

#include <numbers>

#include "platform/raster/CairoPng.h"
#include "platform/raster/RgbImage.h"

namespace orva::raster {

namespace {
double radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}
}  // namespace

// The context is destroyed before the surface it draws on. Either pointer may be null when the
// constructor threw partway, since impl_ is still destroyed then.
struct Canvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~Impl() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

Canvas::Canvas(int width, int height) : width_(width), height_(height), impl_(std::make_unique<Impl>()) {
  // Sizes are checked before any cairo call. The header promises a fully transparent start, which
  // a new ARGB32 image surface gives.
  if (width <= 0 || height <= 0) throw RasterError("tamaño de imagen inválido");
  impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  detail::checkCairo(cairo_surface_status(impl_->surface), "imagen");
  impl_->cr = cairo_create(impl_->surface);
  detail::checkCairo(cairo_status(impl_->cr), "dibujo");
  cairo_set_antialias(impl_->cr, CAIRO_ANTIALIAS_BEST);
}

Canvas::~Canvas() = default;

void Canvas::save() {
  cairo_save(impl_->cr);
}
void Canvas::restore() {
  cairo_restore(impl_->cr);
}
void Canvas::translate(double dx, double dy) {
  cairo_translate(impl_->cr, dx, dy);
}
// cairo's y axis points down, so a positive angle turns clockwise on the screen.
void Canvas::rotate(double degreesClockwise) {
  cairo_rotate(impl_->cr, radians(degreesClockwise));
}
void Canvas::scale(double sx, double sy) {
  cairo_scale(impl_->cr, sx, sy);
}

void Canvas::setColor(const Color& c) {
  cairo_set_source_rgba(impl_->cr, c.r, c.g, c.b, c.a);
}

// cairo_set_source takes its own reference to the pattern, so releasing ours right after leaves
// the gradient in use.
void Canvas::setLinearGradient(double x0, double y0, const Color& from, double x1, double y1, const Color& to) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, from.r, from.g, from.b, from.a);
  cairo_pattern_add_color_stop_rgba(p, 1, to.r, to.g, to.b, to.a);
  cairo_set_source(impl_->cr, p);
  cairo_pattern_destroy(p);
}

void Canvas::setLineWidth(double width) {
  cairo_set_line_width(impl_->cr, width);
}

void Canvas::setRoundCaps(bool round) {
  cairo_set_line_cap(impl_->cr, round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(impl_->cr, round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
}

void Canvas::moveTo(double x, double y) {
  cairo_move_to(impl_->cr, x, y);
}
void Canvas::lineTo(double x, double y) {
  cairo_line_to(impl_->cr, x, y);
}
void Canvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  cairo_curve_to(impl_->cr, x1, y1, x2, y2, x3, y3);
}
void Canvas::closePath() {
  cairo_close_path(impl_->cr);
}
void Canvas::rect(double x, double y, double w, double h) {
  cairo_rectangle(impl_->cr, x, y, w, h);
}

// Draws four quarter-arcs clockwise, starting at the top-right corner. cairo_arc joins each arc to
// the previous one with a straight line, which draws the edges. new_sub_path keeps the shape from
// being joined to an earlier point. With x=0, y=0, w=10, h=6 and r=2, the first arc is centred at
// (8,2).
void Canvas::roundedRect(double x, double y, double w, double h, double r) {
  cairo_t* cr = impl_->cr;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, radians(-90), 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, radians(90));
  cairo_arc(cr, x + r, y + h - r, r, radians(90), radians(180));
  cairo_arc(cr, x + r, y + r, r, radians(180), radians(270));
  cairo_close_path(cr);
}

void Canvas::arc(double cx, double cy, double radius, double a0, double a1) {
  cairo_arc(impl_->cr, cx, cy, radius, radians(a0), radians(a1));
}
void Canvas::arcNegative(double cx, double cy, double radius, double a0, double a1) {
  cairo_arc_negative(impl_->cr, cx, cy, radius, radians(a0), radians(a1));
}
// new_sub_path keeps cairo_arc from drawing a line from the previous current point to the circle's
// start.
void Canvas::circle(double cx, double cy, double radius) {
  cairo_new_sub_path(impl_->cr);
  cairo_arc(impl_->cr, cx, cy, radius, 0, 2 * std::numbers::pi);
  cairo_close_path(impl_->cr);
}

void Canvas::fill() {
  cairo_fill(impl_->cr);
}
void Canvas::fillPreserve() {
  cairo_fill_preserve(impl_->cr);
}
void Canvas::stroke() {
  cairo_stroke(impl_->cr);
}
void Canvas::strokePreserve() {
  cairo_stroke_preserve(impl_->cr);
}

// A failed drawing call leaves the context in an error state; checking it here reports that as a
// RasterError instead of encoding the picture.
std::string Canvas::encodePng() const {
  detail::checkCairo(cairo_status(impl_->cr), "dibujo");
  return detail::encodeSurfacePng(impl_->surface);
}

}  // namespace orva::raster
