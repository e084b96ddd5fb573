#include "platform/raster/RgbImage.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fcfreetype.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "platform/base/Text.h"
#include "platform/raster/CairoPng.h"

namespace orva::raster {

using detail::checkCairo;

// The pixels live in a cairo image surface. Direct pixel access and cairo's
// drawing meet only through flush (before reading or writing pixels after
// cairo drew) and mark-dirty (before cairo draws or encodes after pixels were
// written); both are done lazily, once per switch, so that a loop over every
// pixel stays a loop over memory.
struct RgbImage::Surface {
  cairo_surface_t* s = nullptr;
  bool cairoDrew = false;      // cairo drew since the last flush
  bool pixelsWritten = false;  // pixels were written since cairo last looked

  unsigned char* pixels() {
    if (cairoDrew) {
      cairo_surface_flush(s);
      cairoDrew = false;
    }
    return cairo_image_surface_get_data(s);
  }
  // Called before cairo uses the surface.
  void forCairo() {
    if (pixelsWritten) {
      cairo_surface_mark_dirty(s);
      pixelsWritten = false;
    }
    cairoDrew = true;
  }
  ~Surface() {
    if (s) cairo_surface_destroy(s);
  }
};

namespace {

// A loaded font face with its proportions measured at a size of 1000 units,
// so that a pixel size can be turned into a font matrix.
struct LoadedFace {
  cairo_font_face_t* face = nullptr;
  double lineHeight = 0;      // ascent + descent per 1000 units of em
  double ascent = 0;          // per 1000 units of em
  double averageAdvance = 0;  // advance of an average character ('x'; all equal in monospace fonts)
};

cairo_font_options_t* textOptions() {
  // Created once, never freed: shared read-only by every drawing.
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    return o;
  }();
  return options;
}

// Faces are loaded once per (file, bold) and kept for the life of the process;
// cairo serialises its own use of each face, so drawing threads may share them.
const LoadedFace& loadFace(const std::string& file, bool bold) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, bool>, LoadedFace> faces;
  std::lock_guard lock(mutex);
  auto key = std::make_pair(file, bold);
  if (auto it = faces.find(key); it != faces.end()) return it->second;

  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw RasterError("no se encontró la fuente " + file);
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (pattern == nullptr) throw RasterError("no es una fuente TrueType válida: " + file);
  int weight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
  if (bold && weight < FC_WEIGHT_BOLD) FcPatternAddBool(pattern, FC_EMBOLDEN, FcTrue);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  checkCairo(cairo_font_face_status(face), "fuente");

  LoadedFace loaded;
  loaded.face = face;
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(probe);
  cairo_set_font_face(cr, face);
  cairo_set_font_options(cr, textOptions());
  cairo_set_font_size(cr, 1000);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "x", &te);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  checkCairo(status, "medidas de la fuente");
  loaded.lineHeight = fe.ascent + fe.descent;
  loaded.ascent = fe.ascent;
  loaded.averageAdvance = te.x_advance;
  if (loaded.lineHeight <= 0 || loaded.averageAdvance <= 0) throw RasterError("fuente sin medidas: " + file);
  return faces.emplace(key, loaded).first->second;
}

// Length in bytes of the UTF-8 character that starts `s` (1 for a malformed byte).
std::size_t firstCharLength(std::string_view s) {
  std::size_t length = 0;
  text::nextCodePoint(s, length);
  return length;
}

}  // namespace

RgbImage::RgbImage(int width, int height) : width_(width), height_(height), surface_(std::make_unique<Surface>()) {
  if (width <= 0 || height <= 0) throw RasterError("tamaño de imagen inválido");
  surface_->s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  checkCairo(cairo_surface_status(surface_->s), "imagen");
  surface_->forCairo();
  cairo_t* cr = cairo_create(surface_->s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
}

RgbImage::~RgbImage() = default;
RgbImage::RgbImage(RgbImage&&) noexcept = default;
RgbImage& RgbImage::operator=(RgbImage&&) noexcept = default;

RgbImage::RgbImage(const RgbImage& other) : RgbImage(other.width_, other.height_) {
  int stride = cairo_image_surface_get_stride(surface_->s);
  std::memcpy(surface_->pixels(), other.surface_->pixels(), static_cast<std::size_t>(stride) * height_);
  surface_->pixelsWritten = true;
}

RgbImage& RgbImage::operator=(const RgbImage& other) {
  if (this != &other) *this = RgbImage(other);
  return *this;
}

Rgb RgbImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel fuera de la imagen");
  const unsigned char* row =
      surface_->pixels() + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_->s);
  std::uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

void RgbImage::setPixel(int x, int y, Rgb color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel fuera de la imagen");
  unsigned char* row =
      surface_->pixels() + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_->s);
  std::uint32_t v = (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
  std::memcpy(row + 4 * x, &v, 4);
  surface_->pixelsWritten = true;
}

void RgbImage::drawChar(int x, int y, std::string_view utf8, const CharStyle& style) {
  if (utf8.empty()) return;
  const LoadedFace& face = loadFace(style.fontFile, style.bold);
  double emHeight = style.cellHeight * 1000.0 / face.lineHeight;
  double emWidth = style.averageWidth > 0 ? style.averageWidth * 1000.0 / face.averageAdvance : emHeight;
  std::string ch(utf8.substr(0, firstCharLength(utf8)));

  surface_->forCairo();
  cairo_t* cr = cairo_create(surface_->s);
  cairo_set_font_face(cr, face.face);
  cairo_set_font_options(cr, textOptions());
  cairo_matrix_t fm;
  cairo_matrix_init_scale(&fm, emWidth, emHeight);
  cairo_set_font_matrix(cr, &fm);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);

  cairo_text_extents_t te;
  cairo_text_extents(cr, ch.c_str(), &te);
  cairo_translate(cr, x, y);
  // Screen y grows downwards, so a counter-clockwise turn is a negative angle.
  cairo_rotate(cr, -style.angleDegrees * std::numbers::pi / 180.0);
  cairo_rectangle(cr, 0, 0, te.x_advance, style.cellHeight);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, style.color.r / 255.0, style.color.g / 255.0, style.color.b / 255.0);
  cairo_move_to(cr, 0, face.ascent * emHeight / 1000.0);
  cairo_show_text(cr, ch.c_str());
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  checkCairo(status, "texto");
}

std::string RgbImage::encodePng() const {
  surface_->forCairo();
  return detail::encodeSurfacePng(surface_->s);
}

}  // namespace orva::raster
