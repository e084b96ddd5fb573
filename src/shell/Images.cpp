#include "shell/Images.h"

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/raster/SvgPicture.h"

namespace orva::shell {

// The SVG files of src/shell/icons, built into the binary (cmake/EmbedFiles.cmake).
struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

namespace {

// A picture rendered once from its SVG file and kept for the life of the process.
struct CachedPng {
  std::once_flag once;
  std::string bytes;
  const std::string& get(std::string_view file, int size) {
    std::call_once(once, [&] { bytes = raster::renderSvgPng(svgFile(file), size, size); });
    return bytes;
  }
  static std::string_view svgFile(std::string_view name) {
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i)
      if (kEmbeddedFiles[i].name == name) return kEmbeddedFiles[i].bytes;
    // The build embeds every file this module names; a missing one is a build fault.
    throw std::logic_error("imagen no incluida en el módulo: " + std::string(name));
  }
};

}  // namespace

const std::string& toolbarIconPng(int index) {
  static constexpr std::string_view kFiles[kToolbarIconCount] = {
      "toolbar-0-empresa.svg",  "toolbar-1-productos.svg", "toolbar-2-materiales.svg",     "toolbar-3-activo-fijo.svg",
      "toolbar-4-entradas.svg", "toolbar-5-salidas.svg",   "toolbar-6-mat-utilizados.svg", "toolbar-7-reportes.svg"};
  static CachedPng cache[kToolbarIconCount];
  if (index < 0 || index >= kToolbarIconCount) throw std::out_of_range("índice de icono fuera de rango");
  return cache[index].get(kFiles[index], kToolbarIconSize);
}

const std::string& faviconPng() {
  static CachedPng cache;
  return cache.get("favicon.svg", 32);
}

const std::string& refreshGlyphPng() {
  static CachedPng cache;
  return cache.get("refresh-glyph.svg", 16);
}

const std::string& loginPicturePng() {
  static CachedPng cache;
  return cache.get("login.svg", 160);
}

}  // namespace orva::shell
