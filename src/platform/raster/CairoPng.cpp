/*
 * Connects cairo to the raster layer. checkCairo turns any non-success status into a RasterError
 * naming the step. encodeSurfacePng streams a surface's PNG bytes through appendBytes into a
 * string.
 */
#include "platform/raster/CairoPng.h"

#include "platform/raster/RgbImage.h"

namespace orva::raster::detail {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void checkCairo(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) throw RasterError(std::string(what) + ": " + cairo_status_to_string(status));
}

std::string encodeSurfacePng(cairo_surface_t* surface) {
  // Flushing makes pending drawing reach the image memory before cairo reads it to encode.
  cairo_surface_flush(surface);
  std::string bytes;
  checkCairo(cairo_surface_write_to_png_stream(surface, appendBytes, &bytes), "PNG");
  return bytes;
}

}  // namespace orva::raster::detail
