#include "shell/Images.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "platform/raster/PngProbe.h"

namespace orva::shell {
namespace {

struct Coverage {
  double opaque = 0;                // share of pixels with alpha > 0
  std::set<std::uint32_t> colours;  // distinct fully opaque colours
};

Coverage coverage(const raster::test::DecodedPng& png) {
  Coverage c;
  int painted = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      if (png.alpha(x, y) > 0) ++painted;
      if (png.alpha(x, y) == 255) c.colours.insert(png.at(x, y));
    }
  c.opaque = static_cast<double>(painted) / (png.width * png.height);
  return c;
}

TEST(ShellImages, ToolbarIconsAreDistinctTransparentPictures) {
  std::set<std::string> seen;
  for (int i = 0; i < kToolbarIconCount; ++i) {
    const std::string& bytes = toolbarIconPng(i);
    auto png = raster::test::decodePng(bytes);
    ASSERT_TRUE(png.ok) << i;
    EXPECT_EQ(png.width, 40) << i;
    EXPECT_EQ(png.height, 40) << i;
    EXPECT_EQ(png.colorType, 6) << i;  // with alpha, so they sit on any tool bar colour
    Coverage c = coverage(png);
    // A picture, not an empty or filled square: between a fifth and four
    // fifths of the area painted, in at least two colours.
    EXPECT_GT(c.opaque, 0.2) << i;
    EXPECT_LT(c.opaque, 0.8) << i;
    EXPECT_GE(c.colours.size(), 2u) << i;
    EXPECT_TRUE(seen.insert(bytes).second) << "icon " << i << " repeats another";
  }
}

TEST(ShellImages, OtherPicturesHaveTheirSizes) {
  struct Case {
    const char* name;
    const std::string& bytes;
    int size;
  } cases[] = {
      {"favicon", faviconPng(), 32},
      {"refresh glyph", refreshGlyphPng(), 16},
      {"login picture", loginPicturePng(), 160},
  };
  for (const auto& c : cases) {
    auto png = raster::test::decodePng(c.bytes);
    ASSERT_TRUE(png.ok) << c.name;
    EXPECT_EQ(png.width, c.size) << c.name;
    EXPECT_EQ(png.height, c.size) << c.name;
    EXPECT_GT(coverage(png).opaque, 0.1) << c.name;
  }
}

TEST(ShellImages, BadIndexIsRejected) {
  EXPECT_THROW(toolbarIconPng(-1), std::out_of_range);
  EXPECT_THROW(toolbarIconPng(kToolbarIconCount), std::out_of_range);
}

}  // namespace
}  // namespace orva::shell
