// Vector pictures kept as SVG text (icons, glyphs, decorations), rendered to
// PNG at a given pixel size.
//
// Pure functions: any thread may call them at any time.
#pragma once

#include <string>
#include <string_view>

namespace orva::raster {

// The SVG document `svg` scaled to `width` x `height` pixels as a transparent
// PNG (8-bit RGBA). Throws RasterError when the text is not a readable SVG
// document or the size is not positive.
std::string renderSvgPng(std::string_view svg, int width, int height);

}  // namespace orva::raster
