#include "platform/raster/SvgPicture.h"

#include <gtest/gtest.h>

#include "platform/raster/PngProbe.h"
#include "platform/raster/RgbImage.h"

namespace orva::raster {
namespace {

// A 10 x 10 document whose left half is solid red: rendered larger, the view
// box must fill the whole picture, so the red half scales with it.
constexpr const char* kHalfRed =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
    R"(<rect x="0" y="0" width="5" height="10" fill="#ff0000"/></svg>)";

TEST(SvgPicture, ViewBoxFillsThePictureAtAnySize) {
  for (int size : {10, 16, 40}) {
    SCOPED_TRACE(size);
    auto png = test::decodePng(renderSvgPng(kHalfRed, size, size));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, size);
    EXPECT_EQ(png.height, size);
    EXPECT_EQ(png.colorType, 6);
    EXPECT_EQ(png.alpha(size / 4, size / 2), 255);
    EXPECT_EQ(png.at(size / 4, size / 2) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(png.alpha(size * 3 / 4, size / 2), 0);  // transparent, not white
  }
}

TEST(SvgPicture, UnreadableDocumentOrSizeIsAnError) {
  EXPECT_THROW(renderSvgPng("<svg", 16, 16), RasterError);
  EXPECT_THROW(renderSvgPng("not a picture", 16, 16), RasterError);
  EXPECT_THROW(renderSvgPng(kHalfRed, 0, 16), RasterError);
}

}  // namespace
}  // namespace orva::raster
