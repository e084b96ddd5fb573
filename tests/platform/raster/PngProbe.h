// Test helper: reads PNG bytes back into pixels, so that tests check what a
// picture shows rather than how it was encoded.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orva::raster::test {

struct DecodedPng {
  bool ok = false;
  int width = 0;
  int height = 0;
  int colorType = -1;               // from the PNG header: 2 RGB, 6 RGBA
  std::vector<std::uint32_t> argb;  // premultiplied 0xAARRGGBB, row by row

  // Row-major index: row y starts at y × width.
  std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t alpha(int x, int y) const { return static_cast<std::uint8_t>(at(x, y) >> 24); }
  // Only the colour channels are compared; alpha is ignored.
  bool isWhite(int x, int y) const { return (at(x, y) & 0xFFFFFF) == 0xFFFFFF; }
};

inline DecodedPng decodePng(const std::string& bytes) {
  DecodedPng out;
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // The header must hold the signature and a complete first IHDR chunk: 8 + 4 + 4 + 13 + 4 = 33
  // bytes.
  if (bytes.size() < 33 || bytes.compare(0, 8, kSignature, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0) return out;
  // The colour type is taken from the raw header, since cairo converts every PNG into its own
  // surface formats.
  out.colorType = static_cast<unsigned char>(bytes[25]);
  struct Reader {
    const std::string* bytes;
    std::size_t pos;
  } reader{&bytes, 0};
  // cairo pulls the bytes through this callback. A read past the end returns an error, so
  // truncated data leaves the surface in an error status.
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->pos, length);
        r->pos += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  // On failure ok stays false and argb stays empty, but the surface is still destroyed below.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    out.ok = true;
    out.width = cairo_image_surface_get_width(s);
    out.height = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    // In RGB24 surfaces the top byte is unused, so it is forced to 0xFF to read as opaque.
    bool opaque = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24;
    const unsigned char* data = cairo_image_surface_get_data(s);
    out.argb.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        std::uint32_t v;
        // Rows are addressed by stride, which may exceed 4 × width. The copy keeps cairo's
        // native-endian 32-bit pixel layout.
        std::memcpy(&v, data + static_cast<std::size_t>(y) * stride + 4 * x, 4);
        out.argb[static_cast<std::size_t>(y) * out.width + x] = opaque ? (v | 0xFF000000u) : v;
      }
  }
  cairo_surface_destroy(s);
  return out;
}

}  // namespace orva::raster::test
