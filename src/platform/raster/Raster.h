// The raster layer in one include: RGB images with text (RgbImage.h), QR symbols (QrCode.h) and
// transparent vector canvases (Canvas.h), both encoded as PNG. System code
// includes this header, never the drawing library's own.
#pragma once

#include "platform/raster/Canvas.h"
#include "platform/raster/QrCode.h"
#include "platform/raster/RgbImage.h"
