/*
 * Renders SVG text to PNG bytes through librsvg and cairo. The SVG is parsed into a handle, drawn
 * into a fresh ARGB32 cairo image surface of the requested size, and that surface is handed to the
 * shared PNG encoder. Every library object sits in a unique_ptr with a matching deleter, so it is
 * released on each exit, including the throws on a bad size, unreadable SVG, cairo failure or
 * render failure.
 */
#include "platform/raster/SvgPicture.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>

#include "platform/raster/CairoPng.h"
#include "platform/raster/RgbImage.h"

namespace orva::raster {

namespace {

// Deleters that let unique_ptr release GLib and cairo objects with their own free functions.
struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

std::string renderSvgPng(std::string_view svg, int width, int height) {
  if (width <= 0 || height <= 0) throw RasterError("tamaño de imagen inválido");
  GError* rawError = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &rawError));
  // Taken into ownership whether or not parsing succeeded; it may be null, hence the "sin detalle"
  // fallback.
  std::unique_ptr<GError, ErrorFree> error(rawError);
  if (!handle) throw RasterError(std::string("SVG ilegible: ") + (error ? error->message : "sin detalle"));

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // Creation can return a surface in an error state rather than null, so its status is checked
  // before drawing.
  detail::checkCairo(cairo_surface_status(surface.get()), "imagen");
  std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
  detail::checkCairo(cairo_status(cr.get()), "dibujo");

  // The document's own view box is fitted into the whole picture.
  RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &rawError)) {
    error.reset(rawError);
    throw RasterError(std::string("SVG no dibujable: ") + (error ? error->message : "sin detalle"));
  }
  // Flush so that all drawing has reached the pixel memory before the encoder reads it.
  cairo_surface_flush(surface.get());
  return detail::encodeSurfacePng(surface.get());
}

}  // namespace orva::raster
