/*
 * Wraps libqrencode. encodeQr turns the encoder's module bytes into a QrSymbol. drawQr paints a
 * symbol onto a white RgbImage with a quiet zone around it. QrFree lets unique_ptr release the
 * QRcode on every path.
 */
#include "platform/raster/QrCode.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace orva::raster {
namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QrSymbol encodeQr(std::string_view text) {
  // QRcode_encodeData takes the bytes as they are: byte mode for all of them,
  // no ECI; version 0 asks for the smallest version that holds the data.
  errno = 0;
  // errno is cleared just before the call, so on a null result it holds the encoder's reason.
  // ERANGE is reported as text too long for any version.
  std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(
      static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_L));
  if (!code) {
    const int err = errno;
    throw RasterError(err == ERANGE ? std::string("el texto es demasiado largo para un código QR")
                                    : "no se pudo generar el código QR: " + std::string(std::strerror(err)));
  }
  QrSymbol symbol;
  symbol.size = code->width;
  symbol.modules.resize(static_cast<size_t>(code->width) * code->width);
  // Only bit 0 of each encoder byte marks a dark module; the other bits are ignored here.
  for (size_t i = 0; i < symbol.modules.size(); ++i) symbol.modules[i] = (code->data[i] & 1) != 0;
  return symbol;
}

RgbImage drawQr(const QrSymbol& symbol, int pixelsPerModule, int quietModules) {
  if (pixelsPerModule < 1 || quietModules < 0) throw RasterError("tamaño de módulo QR no válido");
  const int modules = symbol.size + 2 * quietModules;
  // A 21-module symbol with 4 quiet modules at 3 pixels each gives (21 + 8) * 3 = 87 pixels
  // square. Light modules and the quiet zone are left as the image's initial white.
  RgbImage image(modules * pixelsPerModule, modules * pixelsPerModule);  // white: the light modules
  constexpr Rgb kBlack{0, 0, 0};
  for (int r = 0; r < symbol.size; ++r)
    for (int c = 0; c < symbol.size; ++c) {
      if (!symbol.dark(r, c)) continue;
      // The quiet zone shifts each module by quietModules before scaling to pixels.
      const int x0 = (c + quietModules) * pixelsPerModule, y0 = (r + quietModules) * pixelsPerModule;
      for (int y = y0; y < y0 + pixelsPerModule; ++y)
        for (int x = x0; x < x0 + pixelsPerModule; ++x) image.setPixel(x, y, kBlack);
    }
  return image;
}

}  // namespace orva::raster
