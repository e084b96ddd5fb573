// What the screens of every layer share about the module itself: its version
// and the addresses of the pictures it serves as built-in files.
//
// The pictures are drawn by the shell (shell/Images.h) and registered as
// built-in files under these names by the application's wiring
// (app/Application.cpp); screens below the shell refer to them by address
// only, so that a frame carries a short URL the browser caches instead of the
// picture's bytes. Pure functions, safe from any thread.
#pragma once

#include <string>

namespace orva::session {

// The module file's version ("1.4.0.0"), or "Versión no disponible" when the
// build names none.
std::string moduleVersion();

// Number of tool bar pictures; valid indexes are 0 .. kToolbarPictureCount - 1.
inline constexpr int kToolbarPictureCount = 8;

// File name of the tool bar picture `index` among the built-in files
// ("toolbar-3.png"). Throws std::out_of_range for an index outside the range.
std::string toolbarPictureFile(int index);
// Its address for an image or glyph ("/files/toolbar-3.png?v=...").
std::string toolbarPictureUrl(int index);

// The "new captcha" button's glyph and the login form's picture.
inline constexpr const char* kRefreshGlyphFile = "refresh.png";
inline constexpr const char* kLoginPictureFile = "login.png";
std::string builtinFileUrl(const std::string& file);

}  // namespace orva::session
