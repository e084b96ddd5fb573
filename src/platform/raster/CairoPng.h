// PNG encoding of a cairo image surface into bytes; private to the raster layer.
#pragma once

#include <cairo.h>

#include <string>

namespace orva::raster::detail {

// The surface as PNG file bytes. Throws RasterError when cairo reports an error.
std::string encodeSurfacePng(cairo_surface_t* surface);

// Throws RasterError naming `what` when `status` is not success.
void checkCairo(cairo_status_t status, const char* what);

}  // namespace orva::raster::detail
