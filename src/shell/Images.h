// The pictures of the application shell and the sign-in form as PNG: the
// eight tool bar icons, the favicon, the glyph of the "new captcha" button and
// the decorative picture of the login form. Their sources are the SVG files in
// src/shell/icons (edit them with any vector editor; the build embeds them).
//
// Each picture is rendered on first use and its bytes are kept for the life of
// the process; any thread may call these functions at any time (the first
// draw of each picture happens once even when threads race for it).
#pragma once

#include <string>

#include "session/ModuleFiles.h"

namespace orva::shell {

// Number of tool bar icons; valid indexes are 0 .. kToolbarIconCount - 1.
inline constexpr int kToolbarIconCount = session::kToolbarPictureCount;
// Side of a tool bar icon in pixels.
inline constexpr int kToolbarIconSize = 40;

// A 40 x 40 transparent PNG for the tool bar button of image index `index`:
// 0 taxpayer (building), 1 products (box), 2 materials (stacked sheets),
// 3 fixed assets (gear), 4 entries (arrow into a warehouse), 5 exits (arrow
// out of a warehouse), 6 materials used (flask), 7 reports (document with a
// chart). Throws std::out_of_range for any other index.
const std::string& toolbarIconPng(int index);

// 32 x 32 PNG for the browser tab.
const std::string& faviconPng();

// 16 x 16 transparent PNG: a circular arrow for the "new captcha" button.
const std::string& refreshGlyphPng();

// 160 x 160 transparent PNG decorating the login form ("login.png"): a
// customs declaration with a stamp in front of a parcel.
const std::string& loginPicturePng();

}  // namespace orva::shell
