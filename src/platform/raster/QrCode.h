// QR symbols (ISO/IEC 18004) and their pictures.
//
// A text is encoded as its UTF-8 bytes in byte mode, without ECI header, at
// error-correction level L in the smallest version that holds it; the mask is
// the one the standard's penalty rules choose. The encoder is libqrencode.
// QrSymbol is a plain value; any thread may encode.
#pragma once

#include <string_view>
#include <vector>

#include "platform/raster/RgbImage.h"

namespace orva::raster {

struct QrSymbol {
  int size = 0;               // N: the symbol is N x N modules (21 for version 1)
  std::vector<bool> modules;  // row-major, true for a dark module

  bool dark(int row, int column) const { return modules[static_cast<size_t>(row) * size + column]; }
};

// The symbol of `text`. Throws RasterError when the text does not fit in any
// version (more than 2,953 bytes) or the encoder fails.
QrSymbol encodeQr(std::string_view text);

// The picture of a symbol: a light quiet zone of `quietModules` around it and
// every module a square of `pixelsPerModule` pixels, black or white. The image
// is pixelsPerModule * (N + 2 * quietModules) pixels square.
RgbImage drawQr(const QrSymbol& symbol, int pixelsPerModule, int quietModules);

}  // namespace orva::raster
